// Sending notifications through the SMTP client to a local aiosmtpd with AUTH
// LOGIN, one connection per message as the program sends them, in plain text
// and over STARTTLS (the server shows the test certificate, the client
// trusts the test CA): messages per second and the median time of one
// message. The difference of the medians is what the TLS handshake costs a
// message.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "mail/mailmessage.h"
#include "mail/smtpclient.h"
#include "support/mail/smtptestserver.h"
#include "support/mail/testcertificates.h"

namespace velloran {
namespace {

TMailMessage Notification(int number) {
  TMailMessage message;
  message.Recipients.push_back({"5551234567@sms.example.net", ""});
  message.From.Address = "velloran@example.org";
  message.Subject = "10:00 @loc:Room 4: Weekly review " + std::to_string(number);
  message.SetBodyText("");
  return message;
}

double MedianMilliseconds(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const size_t middle = samples.size() / 2;
  return samples.size() % 2 == 1 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

void BM_SendNotification(benchmark::State& state, testkit::SmtpTls server_tls,
                         TConnectionSecurity security) {
  testkit::SmtpTestServerOptions options;
  options.tls = server_tls;
  testkit::SmtpTestServer server(options);
  TSMTPClient client;
  client.SetHost("127.0.0.1");
  client.SetPort(server.port());
  client.SetSecurity(security);
  client.SetCAFile(testkit::SharedTestCertificates().CAFile());
  client.SetUserId(server.options().user);
  client.SetPassword(server.options().password);
  client.SetAuthenticationType(TAuthenticationType::atLogin);
  std::vector<double> milliseconds;
  int number = 0;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    TMailMessage message = Notification(++number);
    client.Connect();
    client.SendMail(message);
    client.Disconnect();
    milliseconds.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count());
  }
  if (server.Messages().size() != milliseconds.size()) {
    state.SkipWithError("the server did not receive every message");
    return;
  }
  state.counters["messages_per_second"] =
      benchmark::Counter(static_cast<double>(milliseconds.size()), benchmark::Counter::kIsRate);
  state.counters["median_ms"] = MedianMilliseconds(milliseconds);
}

BENCHMARK_CAPTURE(BM_SendNotification, plain, testkit::SmtpTls::kNone, TConnectionSecurity::csPlain)
    ->Iterations(200)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SendNotification, starttls, testkit::SmtpTls::kStartTls,
                  TConnectionSecurity::csStartTLS)
    ->Iterations(200)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velloran

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
