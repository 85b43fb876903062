// Loaded by the stand-in programs under the names the uninstallers look for among the modules
// of running processes.
extern "C" int uninstall_fixture_marker() { return 1; }
