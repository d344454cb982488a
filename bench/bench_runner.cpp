// Times the tool against cp on one input, in alternation, and prints one table row:
//   bench_runner NAME TOOL INPUT PAIRS BATCH
// (`bench_runner avx2` prints yes or no: whether this process may use AVX2, as the CPU and
// the system report it; run under valgrind, what valgrind's CPU offers the tool.)
// Each sample is the mean of BATCH runs (for small files, where one run is too short to
// time alone); after one warm-up of each, PAIRS pairs of samples are taken. The row holds the
// median of the per-pair ratios tool/cp, the median times, the tool's throughput and the
// peak resident memory of the tool and of cp (from wait4), in MiB.
// Before each run the outputs of earlier runs are removed (untimed): every run writes a
// new file, and no dirty data piles up for the disk to slow later runs down.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs the command with its output sent to /dev/null; exits when it fails.
void Run(const std::vector<std::string>& command, long& peak_kib) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::perror(argv[0]);
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_runner: %s failed\n", argv[0]);
    std::exit(1);
  }
  peak_kib = std::max(peak_kib, usage.ru_maxrss);
}

double Sample(const std::vector<std::string>& command, const std::vector<std::string>& outputs,
              int batch, long& peak_kib) {
  double total = 0;
  for (int i = 0; i < batch; ++i) {
    for (const std::string& output : outputs) unlink(output.c_str());
    double start = Now();
    Run(command, peak_kib);
    total += Now() - start;
  }
  return total / batch;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "avx2") {
    __builtin_cpu_init();
    std::puts(__builtin_cpu_supports("avx2") ? "yes" : "no");
    return 0;
  }
  if (argc != 6) {
    std::fprintf(stderr, "usage: bench_runner NAME TOOL INPUT PAIRS BATCH | bench_runner avx2\n");
    return 2;
  }
  const std::string name = argv[1];
  const std::string input = argv[3];
  const int pairs = std::atoi(argv[4]);
  const int batch = std::atoi(argv[5]);
  const std::vector<std::string> tool = {argv[2], input};
  const std::vector<std::string> copy = {"cp", input, input + ".copy"};
  const std::vector<std::string> outputs = {input.substr(0, input.rfind('.')) + ".txt",
                                            input + ".copy"};
  struct stat st;
  if (stat(input.c_str(), &st) != 0) {
    std::perror(input.c_str());
    return 1;
  }
  const double size = static_cast<double>(st.st_size);

  long tool_kib = 0;
  long copy_kib = 0;
  Sample(tool, outputs, batch, tool_kib);
  Sample(copy, outputs, batch, copy_kib);
  std::vector<double> ratios, tool_times, copy_times;
  for (int i = 0; i < pairs; ++i) {
    double t = Sample(tool, outputs, batch, tool_kib);
    double c = Sample(copy, outputs, batch, copy_kib);
    tool_times.push_back(t);
    copy_times.push_back(c);
    ratios.push_back(t / c);
  }
  const double tool_median = Median(tool_times);
  std::printf("%-16s %10.3f %7.2f %10.3f %10.3f %9.0f %9.1f %9.1f\n", name.c_str(),
              size / 1048576.0, Median(ratios), tool_median * 1e3, Median(copy_times) * 1e3,
              size / tool_median / 1e6, tool_kib / 1024.0, copy_kib / 1024.0);
  return 0;
}
