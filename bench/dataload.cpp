// Loads the five course data files through the app's own loader and compares it with the
// honest floor: libdeflate inflating into a buffer of the known size plus the faster of two
// good Base64 decoders (OpenSSL's and the app's), of the same bytes, in the same run. Runs
// on the course `grammar-server synth` makes and on the sample course, and measures the
// peak memory of a load in a fresh process against that of an empty course.
//
// The app loads the course once per process, into memory it has not touched before, so the
// first figure is a load in a fresh process, the floor's likewise (its buffers are mapped
// but not touched before the clock starts): both pay the kernel for their new pages. Such a
// process only reads the files before the clock, and is told the decoded sizes, so that no
// decoding before the clock leaves the heap warm for one side and not the other. The
// second repeats both in one process, where the floor reuses buffers it has already
// touched and the app gets fresh ones from the allocator as a load does.
//
//   bench_dataload [--runs N]
#include <libdeflate.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/DataFiles.h"
#include "core/Global.h"
#include "core/TestSupport.h"
#include "core/common/Codec.h"
#include "Measure.h"

namespace fs = std::filesystem;

namespace {

using namespace bench;

// The five files in load order (lesson and book at the version check, then the sign-in three).
constexpr DataFiles::Kind kOrder[] = {DataFiles::Kind::Lesson, DataFiles::Kind::Book, DataFiles::Kind::Question,
                                      DataFiles::Kind::Point, DataFiles::Kind::Link};

struct Course {
  std::string name;
  fs::path dir;
  std::vector<std::string> files;  // file text, in kOrder
  std::vector<std::size_t> decoded;
  std::size_t DecodedTotal() const {
    std::size_t n = 0;
    for (auto d : decoded) n += d;
    return n;
  }
};

// The files of the course in `dir`; their decoded sizes are measured unless `decoded` gives
// them.
Course ReadCourse(const std::string& name, const fs::path& dir, std::vector<std::size_t> decoded = {}) {
  Course c{name, dir, {}, std::move(decoded)};
  const bool measure = c.decoded.empty();
  for (auto kind : kOrder) {
    c.files.push_back(ReadFile(dir / DataFiles::Info(kind).name));
    if (!measure) continue;
    auto text = common::DecodeDataFile(c.files.back());
    c.decoded.push_back(text ? text->size() : 0);
  }
  return c;
}

// The app's whole load: every file decoded and parsed into the Global lists.
int LoadAll(const Course& c) {
  int records = 0;
  for (std::size_t i = 0; i < c.files.size(); ++i) records += DataFiles::ParseInto(kOrder[i], c.files[i]).records;
  return records;
}

// Base64 text without its line breaks, as the floor's decoders want it.
std::string Compact(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text)
    if (ch != '\r' && ch != '\n' && ch != ' ' && ch != '\t') out.push_back(ch);
  return out;
}

// Room for bytes, mapped anew and not touched until written.
struct Buffer {
  explicit Buffer(std::size_t n) : size(n) {
    void* m = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::bad_alloc();
    bytes = static_cast<unsigned char*>(m);
  }
  Buffer(Buffer&& o) noexcept : bytes(std::exchange(o.bytes, nullptr)), size(o.size) {}
  Buffer& operator=(Buffer&&) = delete;
  ~Buffer() {
    if (bytes) ::munmap(bytes, size);
  }
  unsigned char* bytes = nullptr;
  std::size_t size;
  unsigned char* data() { return bytes; }
  unsigned char* begin() { return bytes; }
};

struct Floor {
  std::vector<std::string> compact;      // the Base64 of each file
  std::vector<Buffer> raw, out;
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  explicit Floor(const Course& c) {
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      compact.push_back(Compact(c.files[i]));
      raw.emplace_back(compact.back().size() / 4 * 3 + 3);
      out.emplace_back(c.decoded[i] + 1);
    }
  }
  ~Floor() { libdeflate_free_decompressor(d); }
  // Base64 by OpenSSL (false) or the app (true), then libdeflate into the known size.
  bool Once(bool ownBase64) {
    for (std::size_t i = 0; i < compact.size(); ++i) {
      const std::string& b = compact[i];
      std::size_t n = 0;
      if (ownBase64) {
        auto got = common::Base64DecodeTo(b, raw[i].data());
        if (!got) return false;
        n = *got;
      } else {
        int got = EVP_DecodeBlock(raw[i].data(), reinterpret_cast<const unsigned char*>(b.data()),
                                  static_cast<int>(b.size()));
        if (got < 0) return false;
        n = static_cast<std::size_t>(got) - (b.size() >= 1 && b.back() == '=') - (b.size() >= 2 && b[b.size() - 2] == '=');
      }
      std::size_t produced = 0;
      if (libdeflate_zlib_decompress(d, raw[i].data(), n, out[i].data(), out[i].size, &produced) !=
          LIBDEFLATE_SUCCESS)
        return false;
    }
    return true;
  }
};

long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// In a fresh process: load the files of `dir` as the app does, each read and then parsed,
// its text let go after; prints the peak resident size.
int MemoryChild(const fs::path& dir) {
  ResetGlobalsForTest(nullptr);
  int records = 0;
  for (auto kind : kOrder) records += DataFiles::ParseInto(kind, ReadFile(dir / DataFiles::Info(kind).name)).records;
  std::printf("%ld %d\n", PeakKb(), records);
  return 0;
}

double CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
          static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3);
}

// In a fresh process: one load of the course in `dir`, whose files decode to `decoded` bytes,
// by the app ("app") or by the floor ("openssl", "own"); prints its wall and CPU milliseconds.
int OnceChild(const std::string& what, const fs::path& dir, const std::vector<std::size_t>& decoded) {
  Course c = ReadCourse("", dir, decoded);
  ResetGlobalsForTest(nullptr);
  Floor floor(c);
  const double cpu0 = CpuMs();
  const auto t0 = Clock::now();
  const bool ok = what == "app" ? LoadAll(c) > 0 : floor.Once(what == "own");
  const auto t1 = Clock::now();
  std::printf("%.4f %.4f\n", Ms(t0, t1), CpuMs() - cpu0);
  return ok ? 0 : 1;
}

struct Timing {
  double wall = -1, cpu = -1;
};

Timing ChildOnce(const std::string& self, const std::string& what, const Course& c) {
  std::string cmd = "'" + self + "' --once " + what + " '" + c.dir.string() + "'";
  for (std::size_t n : c.decoded) cmd += " " + std::to_string(n);
  FILE* p = popen(cmd.c_str(), "r");
  Timing t;
  if (!p) return t;
  if (std::fscanf(p, "%lf %lf", &t.wall, &t.cpu) != 2) t = {};
  return pclose(p) == 0 ? t : Timing{};
}

long ChildPeak(const std::string& self, const fs::path& dir) {
  std::string cmd = "'" + self + "' --memory '" + dir.string() + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  long kb = -1;
  int records = 0;
  if (std::fscanf(p, "%ld %d", &kb, &records) != 2) kb = -1;
  pclose(p);
  return kb;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--memory") return MemoryChild(argv[2]);
  if (argc == 4 + static_cast<int>(std::size(kOrder)) && std::string(argv[1]) == "--once") {
    std::vector<std::size_t> decoded;
    for (int i = 4; i < argc; ++i) decoded.push_back(std::strtoull(argv[i], nullptr, 10));
    return OnceChild(argv[2], argv[3], decoded);
  }
  int runs = 15;
  if (argc == 3 && std::string(argv[1]) == "--runs") runs = std::max(10, std::atoi(argv[2]));
  const std::string self = fs::canonical("/proc/self/exe").string();

  fs::path work = fs::temp_directory_path() / ("grammar-bench-data-" + std::to_string(::getpid()));
  fs::create_directories(work);
  const std::string server = GRAMMAR_SERVER_BINARY;
  if (Run("'" + server + "' synth --out '" + (work / "synth-src").string() + "' >/dev/null") != 0 ||
      Run("'" + server + "' course --content '" + (work / "synth-src").string() + "' --out '" +
          (work / "synth").string() + "' >/dev/null") != 0 ||
      Run("'" + server + "' course --content '" GRAMMAR_SOURCE_DIR "/content' --out '" +
          (work / "sample").string() + "' >/dev/null") != 0) {
    std::fprintf(stderr, "grammar-server could not make the courses\n");
    return 1;
  }
  // An empty course: five files that decode to nothing, for the memory baseline.
  fs::create_directories(work / "empty");
  for (auto kind : kOrder) std::ofstream(work / "empty" / DataFiles::Info(kind).name) << common::EncodeDataFile("");

  std::printf("course data load, %d runs each; median [10th – 90th percentile]\n", runs);
  bool ok = true;
  for (const Course& c : {ReadCourse("synth", work / "synth"), ReadCourse("sample", work / "sample")}) {
    std::size_t encoded = 0;
    for (auto& f : c.files) encoded += f.size();
    auto show = [](const char* what, Stats s) {
      std::printf("  %-54s %8.2f ms [%.2f – %.2f]\n", what, s.median, s.low, s.high);
    };
    std::printf("%s course: %zu bytes of files, %zu bytes decoded\n", c.name.c_str(), encoded, c.DecodedTotal());

    // The first load in a fresh process, the floor's and the app's taking turns.
    std::vector<double> freshLoad, freshCpu, freshOpenSsl, freshOwn, freshRatio;
    for (int r = 0; r < runs; ++r) {
      const Timing a = ChildOnce(self, "openssl", c), b = ChildOnce(self, "own", c), app = ChildOnce(self, "app", c);
      if (a.wall < 0 || b.wall < 0 || app.wall < 0) {
        ok = false;
        continue;
      }
      freshOpenSsl.push_back(a.wall);
      freshOwn.push_back(b.wall);
      freshLoad.push_back(app.wall);
      freshCpu.push_back(app.cpu);
      freshRatio.push_back(app.wall / std::min(a.wall, b.wall));
    }
    std::printf(" first load in a fresh process, %d runs:\n", runs);
    show("load (decode + parse + links), the app", Summary(freshLoad));
    show("  its CPU time", Summary(freshCpu));
    show("floor: OpenSSL Base64 + libdeflate", Summary(freshOpenSsl));
    show("floor: the app's Base64 + libdeflate", Summary(freshOwn));
    Stats fq = Summary(freshRatio);
    std::printf("  %-54s %8.2fx [%.2f – %.2f]  (goal <= 1.5x)\n", "load / the faster floor of the same run",
                fq.median, fq.low, fq.high);

    Floor floor(c);
    std::vector<double> load, floorOpenSsl, floorOwn, ratio;
    int records = 0;
    for (int r = 0; r < runs; ++r) {
      // Subject and anchors interleaved, so that the machine's load falls on all alike.
      auto t0 = Clock::now();
      ok &= floor.Once(false);
      auto t1 = Clock::now();
      ok &= floor.Once(true);
      auto t2 = Clock::now();
      ResetGlobalsForTest(nullptr);
      auto t3 = Clock::now();
      records = LoadAll(c);
      auto t4 = Clock::now();
      load.push_back(Ms(t3, t4));
      floorOpenSsl.push_back(Ms(t0, t1));
      floorOwn.push_back(Ms(t1, t2));
      ratio.push_back(Ms(t3, t4) / std::min(Ms(t0, t1), Ms(t1, t2)));
    }
    ResetGlobalsForTest(nullptr);
    std::printf(" repeated in one process (the floor's buffers warm), %d runs, %d records:\n", runs, records);
    show("load (decode + parse + links), the app", Summary(load));
    show("floor: OpenSSL Base64 + libdeflate", Summary(floorOpenSsl));
    show("floor: the app's Base64 + libdeflate", Summary(floorOwn));
    Stats q = Summary(ratio);
    std::printf("  %-54s %8.2fx [%.2f – %.2f]\n", "load / the faster floor of the same run", q.median, q.low, q.high);

    std::vector<double> over;
    for (int r = 0; r < std::max(3, runs / 3); ++r) {
      long empty = ChildPeak(self, work / "empty"), full = ChildPeak(self, c.dir);
      if (empty > 0 && full > 0) over.push_back(static_cast<double>(full - empty) * 1024.0);
    }
    if (!over.empty()) {
      Stats m = Summary(over);
      const double decoded = static_cast<double>(c.DecodedTotal());
      std::printf("  %-54s %8.2f MB [%.2f – %.2f] = %.2fx the decoded text (goal <= 2x)\n",
                  "peak memory above the empty course", m.median / 1e6, m.low / 1e6, m.high / 1e6, m.median / decoded);
    }
  }
  fs::remove_all(work);
  return ok ? 0 : 1;
}
