// Test helper: standard input replaced by a pipe the test types into.
#ifndef KEYS_H
#define KEYS_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform.h"

// Puts the reading end of a pipe in place of descriptor 0 for the length of a test, so that type
// can feed keys to code reading standard input, and TearDown brings back the original from
// saved_stdin.
struct TypedKeys : ::testing::Test {
    int saved_stdin = -1;
    int typer = -1;

    void SetUp() override
    {
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        saved_stdin = dup(0);
        dup2(p[0], 0);
        // Descriptor 0 still refers to the pipe, so this spare copy can go.
        close(p[0]);
        typer = p[1];
    }
    void TearDown() override
    {
        close(typer);
        dup2(saved_stdin, 0);
        close(saved_stdin);
    }
    void type(const std::string &s)
    {
        ASSERT_EQ(write(typer, s.data(), s.size()), (ssize_t)s.size());
    }
    static std::vector<int> read_keys(size_t n)
    {
        std::vector<int> v;
        while (v.size() < n)
            v.push_back(plat_readkey());
        return v;
    }
};

#endif
