#pragma once
// Bytes read through system calls so far by this process and by the helpers it has waited for (the
// system adds a reaped child's reads to its parent's): tests bound how much of a file a reader
// looks at without timing it.
#include <cstdint>
#include <fstream>
#include <string>

inline int64_t BytesReadByThisProcess() {
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}
