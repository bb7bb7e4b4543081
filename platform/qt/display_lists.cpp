// What the window system records for tests as it paints and sets scroll
// bars: the display lists and the scroll calls. The painting code writes into
// a recorder while a test holds one; the rest of the test support
// (ui_test_support.cpp) is the tests' own target and no part of the programs.
#include <string>
#include <utility>
#include <vector>

#include "platform/ui_test_support.h"

namespace kvr::test {
namespace {

PaintRecorder* g_paintRecorder = nullptr;
ScrollRecorder* g_scrollRecorder = nullptr;

}  // namespace

// --- display lists

std::vector<DrawOp> PaintRecord::Texts() const {
  std::vector<DrawOp> out;
  for (const auto& op : ops)
    if (op.kind == DrawOp::Kind::Text) out.push_back(op);
  return out;
}

std::vector<std::string> PaintRecord::TextStrings() const {
  std::vector<std::string> out;
  for (const auto& op : ops)
    if (op.kind == DrawOp::Kind::Text) out.push_back(op.text);
  return out;
}

std::vector<RECT> PaintRecord::Inverts() const {
  std::vector<RECT> out;
  for (const auto& op : ops)
    if (op.kind == DrawOp::Kind::Invert) out.push_back(op.rect);
  return out;
}

PaintRecorder::PaintRecorder() { g_paintRecorder = this; }
PaintRecorder::~PaintRecorder() {
  if (g_paintRecorder == this) g_paintRecorder = nullptr;
}

std::vector<PaintRecord> PaintRecorder::PaintsOf(HWND window) const {
  std::vector<PaintRecord> out;
  for (const auto& p : paints_)
    if (p.window == window && p.beginPaint) out.push_back(p);
  return out;
}

PaintRecord PaintRecorder::LastPaint(HWND window) const {
  for (auto it = paints_.rbegin(); it != paints_.rend(); ++it)
    if (it->window == window && it->beginPaint) return *it;
  return PaintRecord{};
}

int PaintRecorder::Begin(HWND window, bool beginPaint, RECT paintRect) {
  PaintRecord r;
  r.window = window;
  r.beginPaint = beginPaint;
  r.paintRect = paintRect;
  paints_.push_back(std::move(r));
  return static_cast<int>(paints_.size()) - 1;
}

void PaintRecorder::Add(int record, DrawOp op) {
  if (record >= 0 && record < static_cast<int>(paints_.size())) paints_[static_cast<size_t>(record)].ops.push_back(std::move(op));
}

void PaintRecorder::MarkErased(int record, bool erased) {
  if (record >= 0 && record < static_cast<int>(paints_.size())) paints_[static_cast<size_t>(record)].erased = erased;
}

PaintRecorder* ActivePaintRecorder() { return g_paintRecorder; }

ScrollRecorder::ScrollRecorder() { g_scrollRecorder = this; }
ScrollRecorder::~ScrollRecorder() {
  if (g_scrollRecorder == this) g_scrollRecorder = nullptr;
}
ScrollRecorder* ActiveScrollRecorder() { return g_scrollRecorder; }

}  // namespace kvr::test
