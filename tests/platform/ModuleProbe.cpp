// Stands in for a driver library: one entry that tells which build was
// loaded, and one of the driver's plain entry names.
extern "C" int ProbeValue() { return PROBE_VALUE; }
extern "C" int OpenUsb() { return 100 + PROBE_VALUE; }
