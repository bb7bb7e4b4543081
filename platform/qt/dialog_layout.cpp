// How a dialog reads on screen: labels, groups and the Tab order, from the
// template's coordinates alone (no widgets), so that the rules can be tried
// on any template.
#include "platform/dialog_layout.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace kvr::ui {

namespace {

using K = DialogItemKind;

struct Box {
  int left, top, right, bottom;
  int CentreY() const { return top + (bottom - top) / 2; }
  int CentreX() const { return left + (right - left) / 2; }
};

Box BoxOf(const DialogItem& item) { return {item.x, item.y, item.x + item.cx, item.y + item.cy}; }

bool IsText(const DialogItem& item) {
  return item.kind == K::LeftText || item.kind == K::CentredText || item.kind == K::RightText;
}

// Controls that show no text of their own and need a label to be named.
bool NeedsLabel(const DialogItem& item) { return item.kind == K::Edit || item.kind == K::ListBox; }

bool TakesTab(const DialogItem& item) {
  return (item.style & WS_TABSTOP) && item.kind != K::BlackFrame && item.kind != K::Icon && !IsText(item);
}

// On one row: the middle of either lies strictly within the other's height.
bool SameRow(const Box& a, const Box& b) {
  const int ca = a.CentreY(), cb = b.CentreY();
  return (ca > b.top && ca < b.bottom) || (cb > a.top && cb < a.bottom);
}

bool Overlap(int a0, int a1, int b0, int b1) { return std::min(a1, b1) > std::max(a0, b0); }

// A little slack: templates put a label's box a unit or two into its control's.
constexpr int kSlack = 2;

}  // namespace

std::string WithoutMnemonicMarks(const std::string& text) {
  std::string shown;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        shown += '&';
        ++i;
      }
      continue;
    }
    shown += text[i];
  }
  return shown;
}

DialogReading ReadDialog(const std::vector<DialogItem>& items) {
  const int n = static_cast<int>(items.size());
  DialogReading r;
  r.labelOf.assign(static_cast<size_t>(n), -1);
  r.groupOf.assign(static_cast<size_t>(n), -1);
  r.titleOf.assign(static_cast<size_t>(n), -1);
  std::vector<Box> box;
  for (const DialogItem& item : items) box.push_back(BoxOf(item));
  auto at = [&](int i) -> const DialogItem& { return items[static_cast<size_t>(i)]; };
  auto inside = [&](int i, const Box& frame) {
    const Box& b = box[static_cast<size_t>(i)];
    return b.CentreX() > frame.left && b.CentreX() < frame.right && b.CentreY() > frame.top &&
           b.CentreY() < frame.bottom;
  };

  // Groups: a black frame with a text at its top, the topmost inside it. The
  // other items whose middle lies inside belong to it.
  std::vector<bool> isTitle(static_cast<size_t>(n), false);
  for (int f = 0; f < n; ++f) {
    if (at(f).kind != K::BlackFrame) continue;
    const Box& frame = box[static_cast<size_t>(f)];
    int title = -1;
    for (int i = 0; i < n; ++i) {
      if (!IsText(at(i)) || !inside(i, frame)) continue;
      const Box& b = box[static_cast<size_t>(i)];
      if (b.top - frame.top > 8) continue;  // not at the top: a text within the group
      if (title < 0 || b.top < box[static_cast<size_t>(title)].top) title = i;
    }
    if (title < 0) continue;
    r.titleOf[static_cast<size_t>(f)] = title;
    isTitle[static_cast<size_t>(title)] = true;
    for (int i = 0; i < n; ++i)
      if (i != f && i != title && at(i).kind != K::BlackFrame && inside(i, frame))
        r.groupOf[static_cast<size_t>(i)] = f;
  }

  // The nearest text to the left of an item on its row.
  auto textOnLeft = [&](int c) {
    const Box& cb = box[static_cast<size_t>(c)];
    int best = -1;
    for (int i = 0; i < n; ++i) {
      if (i == c || !IsText(at(i)) || isTitle[static_cast<size_t>(i)]) continue;
      const Box& b = box[static_cast<size_t>(i)];
      if (b.right > cb.left + kSlack || b.left >= cb.left || !SameRow(b, cb)) continue;
      if (best < 0 || b.right > box[static_cast<size_t>(best)].right) best = i;
    }
    return best;
  };

  // A text with another text before it on its row shows a value ("Document
  // ID" "2"); it is no label itself.
  std::vector<bool> isValue(static_cast<size_t>(n), false);
  for (int i = 0; i < n; ++i) {
    if (!IsText(at(i)) || isTitle[static_cast<size_t>(i)]) continue;
    const int label = textOnLeft(i);
    if (label >= 0) {
      r.labelOf[static_cast<size_t>(i)] = label;
      isValue[static_cast<size_t>(i)] = true;
    }
  }
  auto isLabel = [&](int i) {
    return IsText(at(i)) && !isTitle[static_cast<size_t>(i)] && !isValue[static_cast<size_t>(i)];
  };

  // Controls first take the label beside them; a label so taken names
  // nothing below it.
  std::vector<bool> labelsOnRow(static_cast<size_t>(n), false);
  for (int c = 0; c < n; ++c) {
    if (!NeedsLabel(at(c))) continue;
    const int label = textOnLeft(c);
    if (label >= 0 && isLabel(label)) {
      r.labelOf[static_cast<size_t>(c)] = label;
      labelsOnRow[static_cast<size_t>(label)] = true;
    }
  }
  for (int c = 0; c < n; ++c) {
    if (!NeedsLabel(at(c)) || r.labelOf[static_cast<size_t>(c)] >= 0) continue;
    const Box& cb = box[static_cast<size_t>(c)];
    int best = -1;
    for (int i = 0; i < n; ++i) {
      if (!isLabel(i) || labelsOnRow[static_cast<size_t>(i)]) continue;
      const Box& b = box[static_cast<size_t>(i)];
      if (b.bottom > cb.top + kSlack || !Overlap(b.left, b.right, cb.left, cb.right)) continue;
      if (best >= 0 && b.bottom <= box[static_cast<size_t>(best)].bottom) continue;
      best = i;
    }
    if (best < 0) continue;
    // Nothing may stand between the label and the control.
    const Box& lb = box[static_cast<size_t>(best)];
    bool blocked = false;
    for (int i = 0; i < n && !blocked; ++i) {
      if (i == c || i == best || at(i).kind == K::BlackFrame) continue;
      const Box& b = box[static_cast<size_t>(i)];
      blocked =
          b.top >= lb.bottom - kSlack && b.bottom <= cb.top + kSlack && Overlap(b.left, b.right, cb.left, cb.right);
    }
    if (!blocked) r.labelOf[static_cast<size_t>(c)] = best;
  }

  // Tab order: the template's, except where it goes against the screen. A
  // control comes before every control that lies wholly below it, and before
  // those on its row to its right. A group counts as one block among the
  // others (its own box), its members ordered the same way among themselves.
  std::vector<int> stops;
  for (int i = 0; i < n; ++i)
    if (TakesTab(at(i))) stops.push_back(i);
  auto placeOf = [&](int i, int other) {
    const int g = r.groupOf[static_cast<size_t>(i)];
    return g >= 0 && g != r.groupOf[static_cast<size_t>(other)] ? box[static_cast<size_t>(g)]
                                                                : box[static_cast<size_t>(i)];
  };
  auto mustPrecede = [&](int a, int b) {
    const Box pa = placeOf(a, b), pb = placeOf(b, a);
    if (pa.bottom <= pb.top) return true;
    return SameRow(pa, pb) && pa.right <= pb.left + kSlack && pa.left < pb.left;
  };
  std::vector<bool> placed(stops.size(), false);
  for (size_t k = 0; k < stops.size(); ++k) {
    int pick = -1;
    for (size_t j = 0; j < stops.size() && pick < 0; ++j) {
      if (placed[j]) continue;
      bool ready = true;
      for (size_t o = 0; o < stops.size() && ready; ++o)
        if (!placed[o] && o != j && mustPrecede(stops[o], stops[j])) ready = false;
      if (ready) pick = static_cast<int>(j);
    }
    // Boxes that overlap oddly can ask for a circle: the template decides.
    if (pick < 0)
      for (size_t j = 0; j < stops.size() && pick < 0; ++j)
        if (!placed[j]) pick = static_cast<int>(j);
    placed[static_cast<size_t>(pick)] = true;
    r.tabOrder.push_back(stops[static_cast<size_t>(pick)]);
  }
  return r;
}

}  // namespace kvr::ui
