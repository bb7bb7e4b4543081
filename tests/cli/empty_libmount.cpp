// Stands in for libmount with none of its functions: what kvr finds when the
// library it loads is not the one it was built for.
extern "C" __attribute__((visibility("default"))) int kvr_empty_libmount() { return 0; }
