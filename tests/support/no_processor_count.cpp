// Preloaded into a program under test (LD_PRELOAD), this stands for a system that tells no
// processor count: std::thread::hardware_concurrency() asks these and then returns 0.
extern "C" int get_nprocs() {
  return 0;
}

extern "C" int get_nprocs_conf() {
  return 0;
}
