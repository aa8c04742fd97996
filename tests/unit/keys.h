// Test helper: standard input replaced by a pipe the test types into.
#ifndef KEYS_H
#define KEYS_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform.h"

// DALMO_KEYWAIT, the wait for the rest of a key, while the object lives.
struct Wait {
    explicit Wait(const char *ms) { setenv("DALMO_KEYWAIT", ms, 1); }
    ~Wait() { unsetenv("DALMO_KEYWAIT"); }
};

struct TypedKeys : ::testing::Test {
    int saved_stdin = -1;
    int typer = -1;
    std::thread typist;

    void SetUp() override
    {
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        saved_stdin = dup(0);
        dup2(p[0], 0);
        close(p[0]);
        typer = p[1];
        plat_reset();
    }
    void TearDown() override
    {
        if (typist.joinable())
            typist.join();
        plat_reset();
        close(typer);
        dup2(saved_stdin, 0);
        close(saved_stdin);
    }
    void type(const std::string &s)
    {
        ASSERT_EQ(write(typer, s.data(), s.size()), (ssize_t)s.size());
    }
    // The pieces one by one, gap_ms apart, while the test reads.
    void type_spaced(std::vector<std::string> pieces, int gap_ms)
    {
        if (typist.joinable())
            typist.join();
        int fd = typer;
        typist = std::thread([fd, pieces, gap_ms] {
            for (size_t i = 0; i < pieces.size(); i++) {
                if (i > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
                if (write(fd, pieces[i].data(), pieces[i].size()) != (ssize_t)pieces[i].size())
                    return;
            }
        });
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
