// A simulator's registration: the file that puts its pseudo-terminal among the ports the kelma
// library lists for this user (docs/api.md, "The simulator as a seat"), removed when the
// registration ends.
#pragma once

#include <string>

namespace KELMASDK::sim {

class Registration {
 public:
  // Writes kelma_simulator_<pid>.txt into `folder` (the remembered-port file's folder, made for
  // this user alone when missing): the terminal's name below /dev ("pts/5"), this process's id
  // and its start time. First removes the registrations there whose process no longer lives.
  // ok() false, and `error` says why, when it cannot be written.
  Registration(const std::string& folder, const std::string& terminalPath);
  ~Registration();
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }
  // How many stale registrations (of simulators that ended without removing theirs) it removed.
  int staleRemoved() const { return stale_; }

 private:
  std::string path_;
  std::string error_;
  int stale_ = 0;
};

// The start time of the process (field 22 of /proc/<pid>/stat); empty when it does not live or
// is another user's.
std::string ProcessStartTime(long pid);

}  // namespace KELMASDK::sim
