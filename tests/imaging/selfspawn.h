#pragma once
// Runs one test of this test program in a child process of its own, for tests that need a process to
// end in a way of their choosing, or a heap set up otherwise than this one's.
#include <filesystem>
#include <string>
#include <vector>

#include <spawn.h>
#include <unistd.h>

namespace imaging_test {

// Starts this program running only Test (its googletest name) with Environment as its whole
// environment, its standard output on Stdout when that is not -1; the child's process id, or -1 when
// it could not be started.
inline pid_t SpawnThisTest(const std::string& Test, std::vector<std::string> Environment, int Stdout = -1) {
    std::vector<char*> env;
    for (std::string& s : Environment) env.push_back(s.data());
    env.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + Test;
    char* argv[] = {self.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (Stdout != -1) ::posix_spawn_file_actions_adddup2(&actions, Stdout, 1);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, self.c_str(), &actions, nullptr, argv, env.data());
    ::posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? child : -1;
}

} // namespace imaging_test
