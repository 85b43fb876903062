#include "service_fixture.h"

#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "channel/json.h"
#include "host/module_digest.h"
#include "localserver/server_identity.h"
#include "platform/environment.h"
#include "platform/registry.h"

#ifndef LATTIX_SERVICE_FILE
#error LATTIX_SERVICE_FILE names the LattixService program
#endif
#ifndef LATTIX_PAGE_PLUGIN
#error LATTIX_PAGE_PLUGIN names the test plug-in
#endif

namespace lattix::test {

namespace fs = std::filesystem;

bool WaitUntil(const std::function<bool()> &done, milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return true;
}

std::string Request::Text() const {
  std::string text = "{\"cmd\": \"" + cmd + "\", \"id\": \"" + id + "\", \"tabid\": \"" + tabid +
                     "\", \"module\": \"" + module + "\", \"origin\": \"" + origin +
                     "\", \"callback\": \"" + callback + "\", ";
  if (echo) text += "\"echo\": true, ";
  return text + "\"exfunc\": {\"fname\": \"" + fname + "\", \"args\": []}}";
}

bool ProcessExists(const std::string &pid) { return fs::exists(fs::path("/proc") / pid); }

bool ProcessDied(const std::string &pid) {
  std::ifstream stat(fs::path("/proc") / pid / "stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // "pid (name) S ...": the state follows the closing parenthesis.
  const std::size_t state = line.rfind(')');
  return state == std::string::npos || line.substr(state + 2, 1) == "Z";
}

void SendSignal(const std::string &pid, const std::string &signal) {
  auto kill = platform::ChildProcess::Spawn({"kill", "-" + signal, pid});
  ASSERT_TRUE(kill.IsValid());
  ASSERT_TRUE(kill.WaitFor(milliseconds(10000)));
}

const std::string &ServiceTest::Certificate() {
  static const std::string certificate = GetServerIdentity("cert");
  return certificate;
}

void ServiceTest::SetUp() {
  std::random_device random;
  do {
    dir_ = fs::temp_directory_path() / ("lattix-service-" + std::to_string(random()));
  } while (!fs::create_directory(dir_));
  fs::create_directory(dir_ / "run");
  fs::create_directory(dir_ / "registry");
  // The service and its module hosts inherit these.
  platform::SetEnvironmentValue("LATTIX_RUNTIME_DIR", (dir_ / "run").c_str());
  platform::SetEnvironmentValue("LATTIX_REGISTRY_DIR", (dir_ / "registry").c_str());
  platform::SetEnvironmentValue("LATTIX_TEST_PLUGIN_LOG", (dir_ / "plugin.log").c_str());
  for (const auto &[vendor, product] : {std::pair{"talvora", "mirelle"}, std::pair{"norvane", "quorbit"}}) {
    const std::string entry =
        std::string(LATTIX_PAGE_PLUGIN) + "|" +
        EncodeDigestText(ComputeModuleDigest(product, vendor, LATTIX_PAGE_PLUGIN));
    ASSERT_TRUE(platform::RegistryWriteString(platform::Hive::kLocalMachine,
                                              std::string("Software\\Norvane\\Lattix\\") + product, "", entry));
  }
}

void ServiceTest::TearDown() {
  if (service_.IsValid() && service_.IsRunning()) {
    if (!StopService()) {
      service_.Terminate();
      service_.WaitFor(milliseconds(5000));
    }
  }
  if (HasFailure()) std::cout << "--- service output ---\n" << Output() << "--- end ---\n";
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

bool ServiceTest::StartService(const std::string &program_name) {
  const std::string output = (dir_ / "service.out").string();
  if (program_name.empty()) {
    service_ = platform::ChildProcess::Spawn({"sh", "-c", "exec \"$0\" >>\"$1\" 2>&1", LATTIX_SERVICE_FILE, output});
  } else {
    service_ = platform::ChildProcess::Spawn(
        {"bash", "-c", "exec -a \"$2\" \"$0\" >>\"$1\" 2>&1", LATTIX_SERVICE_FILE, output, program_name});
  }
  if (!service_.IsValid()) return false;
  const std::string mark = "Listening on 127.0.0.1:";
  const bool listening = WaitUntil(
      [&] { return Output().find(mark) != std::string::npos || !service_.IsRunning(); }, milliseconds(20000));
  const std::string text = Output();
  const std::size_t at = text.find(mark);
  if (!listening || at == std::string::npos) return false;
  port_ = static_cast<std::uint16_t>(std::stoi(text.substr(at + mark.size())));
  return true;
}

platform::ChildProcess ServiceTest::StartCopy(const std::vector<std::string> &arguments,
                                               const std::string &output_name) {
  std::vector<std::string> command{"sh", "-c", "out=$0; exec \"$@\" >>\"$out\" 2>&1",
                                   (dir_ / output_name).string(), LATTIX_SERVICE_FILE};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return platform::ChildProcess::Spawn(command);
}

std::optional<int> ServiceTest::StopService(milliseconds limit) {
  SendSignal(std::to_string(service_.Id()), "TERM");
  if (!service_.WaitFor(limit)) return std::nullopt;
  return service_.ExitCode();
}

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

std::string ServiceTest::OutputOf(const std::string &output_name) const {
  std::ifstream in(dir_ / output_name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> ServiceTest::PluginLog() const {
  std::ifstream in(dir_ / "plugin.log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool ServiceTest::PluginLogHas(const std::string &line) const {
  for (const std::string &entry : PluginLog()) {
    if (entry == line) return true;
  }
  return false;
}

}  // namespace lattix::test
