// Plug-in programs as child processes of the browser: started suspended in a
// job object that ends them (and whatever they start) with the browser,
// talking over two 64 KiB anonymous pipes, their standard error on the null
// device, and only those three handles inherited. Lines are written and read
// with a deadline. Each PluginProcess belongs to the one run thread that
// launched it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pluginhost/channel_platform.h"

namespace vell {

struct PluginProcess;

// Starts the program at `programPath` (UTF-8, a file that is neither a
// folder nor a reparse point, in a folder given with a backslash), without a
// command line, in its own folder. Success sets the deadline 2,000 ms ahead
// and `windowsError` to 0; failure returns none with 87 (invalid parameter)
// for a path that cannot be used, else the system's error code.
PluginProcess* launchPluginProcess(const char* programPath, std::uint32_t& windowsError);

// Deadline = tickMs + `ms`; returns it.
std::uint64_t setProcessDeadline(PluginProcess* process, std::uint32_t ms);

// Writes `text` (1 to 32,767 bytes, its line feed included) to the program's
// input before the deadline; false otherwise.
bool writeProcessLine(PluginProcess* process, std::string_view text);

// One line of the program's output (see readPipeLine in pipe_lines.h):
// its length, or kReadFailed, kReadStopped, kReadPipeClosed.
std::int32_t readProcessLine(PluginProcess* process, char* buffer, std::size_t capacity, KeepGoing keepGoing,
                             const void* argument);
std::int32_t readProcessLineSimple(PluginProcess* process, char* buffer, std::size_t capacity);

// Closes both pipes, waits at most 75 ms for the program, then closes the
// job (ending the program and its children if they still run) and frees
// the record. True when the program had ended with exit code 0 in the wait.
bool closePluginProcess(PluginProcess* process);

// The record as the run thread's channel sees it.
ChannelProcess& channelOf(PluginProcess* process);

}  // namespace vell
