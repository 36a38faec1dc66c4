// A library the system side loads in tests.
extern "C" __attribute__((visibility("default"))) int sim_test_library_answer() { return 42; }
