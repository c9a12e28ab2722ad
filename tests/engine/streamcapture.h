// Captures what the process writes to standard output and error while it
// lives, by pointing descriptors 1 and 2 at temporary files.
#pragma once

#include <cstdio>
#include <string>
#include <unistd.h>

class StreamCapture
{
public:
    StreamCapture()
    {
        fflush(stdout);
        fflush(stderr);
        for (int i = 0; i < 2; ++i) {
            files[i] = tmpfile();
            saved[i] = dup(i + 1);
            dup2(fileno(files[i]), i + 1);
        }
    }
    ~StreamCapture() { finish(); }

    // Restores the streams and keeps what was written.
    void finish()
    {
        if (done)
            return;
        done = true;
        fflush(stdout);
        fflush(stderr);
        for (int i = 0; i < 2; ++i) {
            dup2(saved[i], i + 1);
            close(saved[i]);
            rewind(files[i]);
            char buffer[4096];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, files[i])) > 0)
                text[i].append(buffer, n);
            fclose(files[i]);
        }
    }
    std::string out() { finish(); return text[0]; }
    std::string err() { finish(); return text[1]; }

private:
    FILE *files[2] = {};
    int saved[2] = {-1, -1};
    std::string text[2];
    bool done = false;
};
