// The bridge's programs, the name of its per-user instance lock and its ports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lattix::installation {

inline constexpr std::string_view kServiceProgramName = "LattixService";
inline constexpr std::string_view kCompanionProgramName = "ObLattixService";
inline constexpr std::string_view kCompanionServiceName = "Lattix Live Checker";

// The service's program file name on this system ("LattixService.exe" on Windows), and its
// reference file, named like the program with ".sig" added.
std::string ServiceProgramFile();
std::string ServiceReferenceFile();
std::string CompanionProgramFile();

// Held by the service for its whole life; lattix-status reads it without taking it.
inline constexpr std::string_view kInstanceLockName = "_Norvane_LattixService_";

// The service listens on the first free port of these on 127.0.0.1, tried in rising order.
inline constexpr std::uint16_t kFirstServicePort = 34581;
inline constexpr std::uint16_t kLastServicePort = 34590;

}  // namespace lattix::installation
