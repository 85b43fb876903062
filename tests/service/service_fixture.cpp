/*
 * Runs the service as a child process for each test, inside the test's own folder, and gives tests
 * the means to talk to it and look at its traces. SetUp prepares folders, environment and plug-in
 * registration; StartService then launches the program and learns its port from its output, which
 * Open needs to connect pages. What the service and plug-in did is read back from files in that
 * folder, and TearDown stops the service before the environment is restored.
 */
#include "service_fixture.h"

#include <fstream>
#include <sstream>

#include "channel/json.h"
#include "host/module_digest.h"
#include "identity/server_identity.h"
#include "lattix_test/expected_value.h"
#include "platform/registry.h"

#ifndef LATTIX_SERVICE_FILE
#error LATTIX_SERVICE_FILE names the LattixService program
#endif
#ifndef LATTIX_PAGE_PLUGIN
#error LATTIX_PAGE_PLUGIN names the test plug-in
#endif

namespace lattix::test {

namespace fs = std::filesystem;

// Fields go in as they stand, without JSON escaping, so a test can produce broken or oddly quoted
// messages; a quote meant as data must arrive already escaped. Empty fields stay in the message as
// empty strings.
std::string Request::Text() const {
  std::string text = "{\"cmd\": \"" + cmd + "\", \"id\": \"" + id + "\", \"tabid\": \"" + tabid +
                     "\", \"module\": \"" + module + "\", \"origin\": \"" + origin +
                     "\", \"callback\": \"" + callback + "\", ";
  if (echo) text += "\"echo\": true, ";
  return text + "\"exfunc\": {\"fname\": \"" + fname + "\", \"args\": []}}";
}

bool ProcessExists(const std::string &pid) { return fs::exists(fs::path("/proc") / pid); }

// A killed process keeps its /proc entry as a zombie until its parent reaps it, so ProcessExists
// can still be true when this already reports death.
bool ProcessDied(const std::string &pid) {
  std::ifstream stat(fs::path("/proc") / pid / "stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // "pid (name) S ...": the state follows the closing parenthesis.
  const std::size_t state = line.rfind(')');
  // The last parenthesis is taken because the name may itself contain some. For "12 (a) b) Z 1"
  // the text two past it is "Z".
  return state == std::string::npos || line.substr(state + 2, 1) == "Z";
}

void SendSignal(const std::string &pid, const std::string &signal) {
  auto kill = platform::ChildProcess::Spawn({"kill", "-" + signal, pid});
  ASSERT_TRUE(kill) << kill.error().what;
  ASSERT_TRUE(kill->WaitFor(milliseconds(10000)));
}

const std::string &ServiceTest::Certificate() {
  static const std::string certificate = identity::GetServerIdentity("cert");
  return certificate;
}

void ServiceTest::SetUp() {
  fs::create_directory(dir() / "run");
  fs::create_directory(dir() / "registry");
  // The service and its module hosts inherit these.
  OverrideEnvironment("LATTIX_RUNTIME_DIR", (dir() / "run").string());
  OverrideEnvironment("LATTIX_REGISTRY_DIR", (dir() / "registry").string());
  OverrideEnvironment("LATTIX_TEST_PLUGIN_LOG", (dir() / "plugin.log").string());
  RegisterPlugin(dir() / "registry");
}

// StopService returns an empty optional only on timeout, so any exit code counts as stopped and
// Terminate is the fallback for a service that ignores the signal.
void ServiceTest::TearDown() {
  if (service_.IsValid() && service_.IsRunning()) {
    if (!StopService()) {
      service_.Terminate();
      service_.WaitFor(milliseconds(5000));
    }
  }
  if (HasFailure()) std::cout << "--- service output ---\n" << Output() << "--- end ---\n";
  // The latest override first, so each puts back what was there before it.
  while (!environment_.empty()) environment_.pop_back();
}

void ServiceTest::OverrideEnvironment(const std::string &name, std::optional<std::string> value) {
  environment_.push_back(std::make_unique<lattix::testing::ScopedEnvironment>(name, std::move(value)));
}

// The registry folder is switched only until this returns, so a test can fill another user's
// registry as well as its own. Both products share one plug-in file, but the digest also takes the
// module key, so each entry is computed separately.
void ServiceTest::RegisterPlugin(const fs::path &registry_dir) {
  const lattix::testing::ScopedEnvironment store("LATTIX_REGISTRY_DIR", registry_dir.string());
  for (const auto &[vendor, product] : {std::pair{"talvora", "mirelle"}, std::pair{"norvane", "quorbit"}}) {
    const std::string entry =
        std::string(LATTIX_PAGE_PLUGIN) + "|" +
        EncodeDigestText(ComputeModuleDigest(ModuleKey{vendor, product}, LATTIX_PAGE_PLUGIN));
    ASSERT_TRUE(platform::RegistryWriteString(platform::Hive::kLocalMachine,
                                              std::string("Software\\Norvane\\Lattix\\") + product, "", entry));
  }
}

std::optional<std::uint16_t> ServiceTest::WaitListening(platform::ChildProcess &service, const fs::path &output) {
  const std::string mark = "Listening on 127.0.0.1:";
  const bool listening = WaitUntil(
      [&] { return ReadText(output).find(mark) != std::string::npos || !service.IsRunning(); }, milliseconds(20000));
  const std::string text = ReadText(output);
  const std::size_t at = text.find(mark);
  if (!listening || at == std::string::npos) return std::nullopt;
  return static_cast<std::uint16_t>(std::stoi(text.substr(at + mark.size())));
}

bool ServiceTest::StartService(const std::string &program_name) {
  const std::string output = (dir() / "service.out").string();
  // exec replaces the shell, so the child's pid is the service's own and signals and exit codes
  // are not the shell's. Bash is used for the named start because exec -a, which sets argv[0], is
  // not in every sh.
  auto started =
      program_name.empty()
          ? platform::ChildProcess::Spawn(
                {"sh", "-c", "exec \"$0\" >>\"$1\" 2>&1", service_file_, output})
          : platform::ChildProcess::Spawn({"bash", "-c", "exec -a \"$2\" \"$0\" >>\"$1\" 2>&1",
                                           service_file_, output, program_name});
  if (!started) {
    ADD_FAILURE() << started.error().what;
    return false;
  }
  service_ = std::move(*started);
  const auto port = WaitListening(service_, output);
  if (!port) return false;
  port_ = *port;
  return true;
}

// Leaves service_ and port_ alone, so the copy runs beside the main service and the caller has to
// wait for it. The output path travels as $0, which keeps "$@" to exactly the program and its
// arguments.
platform::ChildProcess ServiceTest::StartCopy(const std::vector<std::string> &arguments,
                                               const std::string &output_name) {
  std::vector<std::string> command{"sh", "-c", "out=$0; exec \"$@\" >>\"$out\" 2>&1",
                                   (dir() / output_name).string(), service_file_};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return testing::ExpectValue(platform::ChildProcess::Spawn(command));
}

std::optional<int> ServiceTest::StopService(milliseconds limit) {
  SendSignal(std::to_string(service_.Id()), "TERM");
  if (!service_.WaitFor(limit)) return std::nullopt;
  return service_.ExitCode();
}

// A failed connection is recorded but still returns null, so callers check the page before using
// it.
std::unique_ptr<PageClient> ServiceTest::Open(const std::string &path, std::optional<std::string> origin) {
  PageClient::Options options;
  options.path = path;
  options.origin = std::move(origin);
  options.certificate_pem = Certificate();
  options.port = port_;
  std::string error;
  auto page = PageClient::Open(options, &error);
  EXPECT_TRUE(page) << path << ": " << error;
  return page;
}

// Returns whichever message arrives next, without matching ids; earlier replies still pending
// would be taken for the answer.
std::optional<std::string> ServiceTest::Ask(PageClient &page, const std::string &text) {
  if (!page.Send(text)) return std::nullopt;
  return page.Receive();
}

std::string ServiceTest::HostPid(PageClient &page) {
  Request request;
  request.fname = "pid";
  const auto reply = Ask(page, request.Text());
  if (!reply) return {};
  const JsonTree tree = JsonParse(*reply);
  if (!tree) return {};
  // {"response": {..., "reply":{"reply":{"status":"0", "reply":{"pid":"N"}}}, ...}}
  const json_value &envelope = JsonGetMember(JsonGetMember(*tree, "response"), "reply");
  const std::string pid(JsonStringMember(JsonGetMember(JsonGetMember(envelope, "reply"), "reply"), "pid"));
  EXPECT_FALSE(pid.empty()) << *reply;
  return pid;
}

std::string ServiceTest::Output() const { return OutputOf("service.out"); }

std::string ServiceTest::OutputOf(const std::string &output_name) const { return ReadText(dir() / output_name); }

std::vector<std::string> ServiceTest::PluginLog() const {
  std::ifstream in(dir() / "plugin.log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Compares whole lines, so "call __tab_status__ " with its trailing space matches only a notice
// with an empty tab id, not one for tab-A.
bool ServiceTest::PluginLogHas(const std::string &line) const {
  for (const std::string &entry : PluginLog()) {
    if (entry == line) return true;
  }
  return false;
}

// Searches plain text rather than parsing, since probe output has other lines around the reply. In
// "pid":"4711" the mark is 7 characters and the closing quote is at 11, which leaves 4 characters,
// 4711.
std::string PidOfReply(const std::string &reply) {
  const std::string mark = "\"pid\":\"";
  const std::size_t at = reply.find(mark);
  if (at == std::string::npos) return {};
  const std::size_t end = reply.find('"', at + mark.size());
  return end == std::string::npos ? std::string() : reply.substr(at + mark.size(), end - at - mark.size());
}

// A file that does not exist yet reads as empty text, which lets WaitListening poll before the
// shell has created the output.
std::string ReadText(const fs::path &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Existing options are kept in front, joined by a colon only when there are some: "a=1" becomes
// "a=1:quarantine_size_mb=4:..." with no stray separator for an unset variable.
std::string WithSmallAsanQuarantine(std::optional<std::string> asan_options) {
  std::string options = asan_options.value_or("");
  return options + (options.empty() ? "" : ":") + "quarantine_size_mb=4:thread_local_quarantine_size_kb=64";
}

}  // namespace lattix::test
