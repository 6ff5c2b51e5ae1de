// The error the host program reports to its user.
#pragma once

#include <stdexcept>
#include <string>

namespace quenlor::app {

// Error for the user: the message names the problem and the fix; exit_status is 1 or 2.
class HostError : public std::runtime_error {
public:
    HostError(const std::string& message, int exit_status = 1) : std::runtime_error(message), exit_status_(exit_status) {}
    int exit_status() const { return exit_status_; }

private:
    int exit_status_;
};

}  // namespace quenlor::app
