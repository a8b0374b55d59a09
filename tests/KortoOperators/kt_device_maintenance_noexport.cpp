// A "KtDeviceMaintenance.so" without its export, as a broken installation might leave it.
extern "C" int SomethingElse() { return 0; }
