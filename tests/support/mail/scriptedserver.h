// A TCP server on 127.0.0.1 that accepts one connection and plays a script:
// it sends replies and checks the lines the client sends, in order. After
// the script it keeps reading until the client closes (or a few seconds
// pass), recording every line, so a test sees what the client sent last.
#pragma once

#include <string>
#include <thread>
#include <vector>

namespace velloran::testkit {

struct ScriptStep {
  enum class Kind { kSend, kExpect, kClose };
  Kind kind;
  // kSend: bytes sent as they are (include the line ends). kExpect: the line
  // expected (without CR LF); a trailing "*" matches any rest of the line.
  std::string text;
};

inline ScriptStep Send(std::string bytes) { return {ScriptStep::Kind::kSend, std::move(bytes)}; }
// Sends one reply line followed by CR LF.
inline ScriptStep Reply(const std::string& line) { return Send(line + "\r\n"); }
inline ScriptStep Expect(std::string line) { return {ScriptStep::Kind::kExpect, std::move(line)}; }
// Closes the connection at once (the remaining steps are not played).
inline ScriptStep Close() { return {ScriptStep::Kind::kClose, {}}; }

struct ScriptResult {
  // Every line the client sent, without its line end, in order.
  std::vector<std::string> received;
  // Why the script failed ("" when every expected line came).
  std::string problem;
};

class ScriptedServer {
 public:
  explicit ScriptedServer(std::vector<ScriptStep> script);
  // Waits for the script to end.
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int port() const { return port_; }

  // Waits for the script to end (the client closed, the server closed, or a
  // time limit of a few seconds passed) and returns what happened.
  ScriptResult Finish();

 private:
  void Run(std::vector<ScriptStep> script);
  void Play(int connection, const std::vector<ScriptStep>& script);
  bool ReadLine(int connection, std::string& line);

  int listener_ = -1;
  int port_ = 0;
  std::string pending_;
  ScriptResult result_;
  std::thread thread_;
};

}  // namespace velloran::testkit
