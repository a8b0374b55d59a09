// A tiny module for the loader tests: one exported function, one exported variable.
extern "C" __attribute__((visibility("default"))) int quillonTestAdd(int a, int b) {
    return a + b;
}
extern "C" {
__attribute__((visibility("default"))) int quillonTestValue = 42;
}
extern "C" __attribute__((visibility("default"))) const void *quillonTestAddress() {
    return reinterpret_cast<const void *>(&quillonTestAdd);
}
