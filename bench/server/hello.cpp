// The floor of the load benchmark: cpp-httplib with nothing of ours, set up as grammar-server
// sets it up (THREADS in its pool, TCP_NODELAY, a full-length listen queue). Every POST gets a
// fixed JSON reply; every GET gets the bytes of FILE as they are (with `Content-Encoding: gzip`
// when FILE ends in .gz), sent the cheapest way the library has.
//
//   bench_hello_server PORT_FILE FILE THREADS
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>

#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: bench_hello_server PORT_FILE FILE THREADS\n";
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string file = bytes.str();
  const bool gzip = std::string(argv[2]).size() > 3 &&
                    std::string(argv[2]).substr(std::string(argv[2]).size() - 3) == ".gz";

  httplib::Server server;
  server.set_tcp_nodelay(true);
  std::size_t threads = std::stoul(argv[3]);
  server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  int listening = -1;
  server.set_socket_options([&](int sock) {
    httplib::default_socket_options(sock);
    listening = sock;
  });
  server.Post(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"error":0,"info":""})", "application/json; charset=utf-8");
  });
  server.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    if (gzip) res.set_header("Content-Encoding", "gzip");
    res.set_content_provider(file.size(), "text/plain; charset=us-ascii",
                             [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               return sink.write(file.data() + offset, length);
                             });
  });
  int port = server.bind_to_any_port("127.0.0.1");
  if (port < 0) return 1;
  ::listen(listening, SOMAXCONN);
  std::ofstream(argv[1]) << port << "\n";
  signal(SIGPIPE, SIG_IGN);
  return server.listen_after_bind() ? 0 : 1;
}
