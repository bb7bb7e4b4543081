// Stands in for a system library with none of its functions (libmount,
// ICU's libicuuc): what kvr finds when the library it loads is not the one it
// was built for.
extern "C" __attribute__((visibility("default"))) int kvr_empty_library() { return 0; }
