// What an operation is given: the two folders and the still encoded file list.
#pragma once

#include <string>

namespace lattix::dex {

struct Request {
  std::string ddir;  // the caller's working folder
  std::string tdir;  // the target folder; empty for the Save dialog
  std::string fi;    // names joined by "_F_", each still percent-encoded once
};

}  // namespace lattix::dex
