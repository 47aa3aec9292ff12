// Report throughput on generated archive files of more than 200 MB: the archive reader, a plain
// awk script computing the same per-meter figures (checked equal), and the whole POST "/sd" over
// loopback. SdUploadMemory measures the peak memory of a service process for a 10 MB and a 1 GB
// upload (each in a fresh child process). Large files live under /tmp and are deleted at exit.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "api/service.hpp"
#include "archive/archive_gen.hpp"
#include "report/archive.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* kFrom = "2023-06-01";
constexpr const char* kTo = "2023-06-30";

// 240 meters, a year of readings every 15 minutes: about 210 MB in 2880 files.
struct Corpus {
  fs::path dir;
  std::vector<fs::path> files;
  std::uint64_t bytes = 0;

  Corpus() {
    char tmpl[] = "/tmp/report_benchXXXXXX";
    dir = ::mkdtemp(tmpl);
    archivegen::Options o;
    o.meters = 240;
    o.from = "2023-01";
    o.to = "2023-12";
    o.readingsPerDay = 96;
    bytes = archivegen::WriteArchives(dir, o);
    for (const auto& e : fs::directory_iterator(dir))
      files.push_back(e.path());
    std::sort(files.begin(), files.end());
  }
  ~Corpus() { fs::remove_all(dir); }
};

Corpus& corpus() {
  static Corpus c;
  return c;
}

report::Devices readAll(const Corpus& c) {
  report::Devices devices;
  std::vector<char> chunk(1 << 20);
  for (const auto& path : c.files) {
    const std::string name = path.filename().string();
    const std::string number(report::MeterNumber(name));
    report::deviceData& d = devices[number];
    d.Number = number;
    report::ArchiveReader reader(d, kFrom, kTo);
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    for (std::size_t n;
         !reader.Stopped() && (n = std::fread(chunk.data(), 1, chunk.size(), f.get())) > 0;)
      reader.Feed(std::string_view(chunk.data(), n));
  }
  return devices;
}

std::string figures(const report::Devices& devices) {
  std::vector<std::string> lines;
  for (const auto& [number, d] : devices) {
    char line[160];
    std::snprintf(line, sizeof line, "%s %s %.6f %.6f", number.c_str(), d.Unit.c_str(), d.Prev,
                  d.Current);
    lines.push_back(line);
  }
  std::string out;
  for (const auto& l : lines)
    out += l + "\n";
  return out;
}

std::string runAwk(const Corpus& c) {
  std::string cmd = std::string("LC_ALL=C awk -v from=") + kFrom + " -v to=" + kTo + " -f " +
                    AWK_SCRIPT + " " + (c.dir / "*.csv").string() + " | LC_ALL=C sort";
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(cmd.c_str(), "r"), &::pclose);
  char buf[1 << 14];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p.get())) > 0;)
    out.append(buf, n);
  return out;
}

void ArchiveReader(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state)
    benchmark::DoNotOptimize(readAll(c));
  state.SetBytesProcessed(std::int64_t(state.iterations() * c.bytes));
  state.counters["archive_MB"] = double(c.bytes) / 1e6;
}
BENCHMARK(ArchiveReader)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

void Awk(benchmark::State& state) {
  const Corpus& c = corpus();
  if (runAwk(c) != figures(readAll(c))) {
    state.SkipWithError("awk and the archive reader disagree");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(runAwk(c));
  state.SetBytesProcessed(std::int64_t(state.iterations() * c.bytes));
}
BENCHMARK(Awk)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// ---- the whole POST "/sd" ----

// Reads whole files into one buffer kept from file to file, so that it is neither zeroed nor
// grown again.
class FileReader {
 public:
  // The file's bytes, valid until the next call; false when it cannot be read.
  bool Read(const fs::path& path, std::string_view& text) {
    constexpr std::size_t kStep = 1 << 16;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    std::size_t size = 0;
    ssize_t n = 0;
    do {
      if (buf_.size() - size < kStep) buf_.resize(std::max(2 * buf_.size(), size + kStep));
      n = ::read(fd, buf_.data() + size, buf_.size() - size);
      if (n > 0) size += std::size_t(n);
    } while (n > 0);
    ::close(fd);
    text = std::string_view(buf_.data(), size);
    return n == 0;
  }

 private:
  std::vector<char> buf_;
};

int connectTo(unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends `pieces` one after another, as few system calls as the socket allows.
bool writeAll(int fd, std::initializer_list<std::string_view> pieces) {
  std::vector<iovec> iov;
  for (std::string_view p : pieces)
    if (!p.empty()) iov.push_back({const_cast<char*>(p.data()), p.size()});
  for (std::size_t i = 0; i < iov.size();) {
    msghdr m{};
    m.msg_iov = iov.data() + i;
    m.msg_iovlen = iov.size() - i;
    const ssize_t n = ::sendmsg(fd, &m, MSG_NOSIGNAL);
    if (n <= 0) return false;
    for (std::size_t left = std::size_t(n); left > 0;) {
      const std::size_t take = std::min(left, iov[i].iov_len);
      iov[i].iov_base = static_cast<char*>(iov[i].iov_base) + take;
      iov[i].iov_len -= take;
      left -= take;
      if (iov[i].iov_len == 0) ++i;
    }
  }
  return true;
}

const std::string kBoundary = "benchBoundary0123456789";

std::string fieldPart(const char* name, const char* value) {
  return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
         value + "\r\n";
}
std::string filePartHead(const std::string& name) {
  return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name +
         "\"; filename=\"" + name + "\"\r\nContent-Type: text/csv\r\n\r\n";
}

// Posts a chunked multipart body whose file parts come from `nextFile` (name and text, valid until
// the next call; false at the end), one chunk per part, and gives the status code of the answer,
// or 0. `uploaded` receives the body's bytes.
int postSd(unsigned short port,
           const std::function<bool(std::string&, std::string_view&)>& nextFile,
           std::uint64_t& uploaded) {
  const int fd = connectTo(port);
  if (fd < 0) return 0;
  uploaded = 0;
  // One chunk of up to three pieces together.
  auto chunk = [&](std::string_view a, std::string_view b = {}, std::string_view c = {}) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", a.size() + b.size() + c.size());
    uploaded += a.size() + b.size() + c.size();
    return writeAll(fd, {size, a, b, c, "\r\n"});
  };
  bool ok = writeAll(fd, {"POST /sd HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                          "Content-Type: multipart/form-data; boundary=" +
                          kBoundary + "\r\nTransfer-Encoding: chunked\r\n\r\n"});
  ok = ok && chunk(fieldPart("from", kFrom) + fieldPart("to", kTo));
  std::string name;
  std::string_view text;
  while (ok && nextFile(name, text)) {
    const std::string head = filePartHead(name);
    ok = chunk(head, text, "\r\n");
  }
  ok = ok && chunk("--" + kBoundary + "--\r\n") && writeAll(fd, {"0\r\n\r\n"});
  ::shutdown(fd, SHUT_WR);  // a service that answered early waits for the rest of the body
  std::string answer;
  char buf[1 << 14];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
    answer.append(buf, std::size_t(n));
  ::close(fd);
  int status = 0;
  if (!ok || std::sscanf(answer.c_str(), "HTTP/1.1 %d", &status) != 1) return 0;
  if (status != 200) std::fprintf(stderr, "%s\n", answer.substr(0, 400).c_str());
  return status;
}

std::unique_ptr<api::Service> startService(unsigned short& port) {
  api::Options options;
  options.api.MaxUpload = std::int64_t(4) << 30;
  auto s = api::Service::New(options, nullptr);
  if (!s) return nullptr;
  auto p = (*s)->ListenPlain(0);
  if (!p) return nullptr;
  port = *p;
  return std::move(*s);
}

void SdPost(benchmark::State& state) {
  const Corpus& c = corpus();
  unsigned short port = 0;
  auto service = startService(port);
  if (!service) {
    state.SkipWithError("service did not start");
    return;
  }
  std::uint64_t uploaded = 0;
  FileReader files;
  for (auto _ : state) {
    std::size_t next = 0;
    auto fromDisk = [&](std::string& name, std::string_view& text) {
      if (next == c.files.size()) return false;
      name = c.files[next].filename().string();
      return files.Read(c.files[next++], text);
    };
    if (postSd(port, fromDisk, uploaded) != 200) {
      state.SkipWithError("POST /sd failed");
      break;
    }
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * uploaded));
  service->Stop();
}
BENCHMARK(SdPost)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

long peakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return -1;
}

// In a fresh child process: the service, and an upload of `megabytes` generated as it is sent.
void SdUploadMemory(benchmark::State& state) {
  const std::uint64_t target = std::uint64_t(state.range(0)) << 20;
  for (auto _ : state) {
    int pipefd[2];
    if (::pipe(pipefd) != 0) {
      state.SkipWithError("pipe");
      return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(pipefd[0]);
      long figures[3] = {-1, -1, -1};  // baseline KiB, peak KiB, status
      unsigned short port = 0;
      auto service = startService(port);
      if (service) {
        archivegen::Options o;
        o.meters = 1000;
        o.readingsPerDay = 96;
        figures[0] = peakKiB();
        std::uint64_t sent = 0, uploaded = 0;
        int meter = 0, month = 1;
        std::string current;
        auto generated = [&](std::string& name, std::string_view& text) {
          if (sent >= target) return false;
          name = archivegen::FileName(o, meter, 2023, month);
          current = archivegen::MonthText(o, meter, 2023, month);
          text = current;
          sent += text.size();
          if (++meter == o.meters) meter = 0, month = month % 12 + 1;
          return true;
        };
        figures[2] = postSd(port, generated, uploaded);
        figures[1] = peakKiB();
        service->Stop();
      }
      (void)!::write(pipefd[1], figures, sizeof figures);
      ::_exit(0);
    }
    ::close(pipefd[1]);
    long figures[3] = {-1, -1, -1};
    (void)!::read(pipefd[0], figures, sizeof figures);
    ::close(pipefd[0]);
    ::waitpid(child, nullptr, 0);
    if (figures[2] != 200) {
      state.SkipWithError("upload failed");
      return;
    }
    state.counters["baseline_MB"] = double(figures[0]) / 1024;
    state.counters["peak_MB"] = double(figures[1]) / 1024;
    state.counters["growth_MB"] = double(figures[1] - figures[0]) / 1024;
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * target));
}
BENCHMARK(SdUploadMemory)
    ->Arg(10)
    ->Arg(1024)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
