// A server on 127.0.0.1 that answers one connection with a fixed script:
// it sends the script's bytes, ends its sending and reads what the client
// sends until the client closes. The mail clients' reply readers are fuzzed
// through it on a real socket.
#pragma once

#include <string>
#include <thread>

namespace velloran::fuzz {

class ScriptedReplyServer {
 public:
  // Listens on a free port of 127.0.0.1 for the life of the process.
  static ScriptedReplyServer& Instance();

  int port() const { return port_; }

  // Answers the next connection with `script` on a thread of its own;
  // Finish waits for that connection to end.
  void Answer(std::string script);
  void Finish();

 private:
  ScriptedReplyServer();
  void Serve(const std::string& script);

  int listener_ = -1;
  int port_ = 0;
  std::thread serving_;
};

}  // namespace velloran::fuzz
