// Byte buffers of the probe channel's messages: a writer that appends
// fixed-width fields and a reader that never reads past its end (every
// read after a short one fails, so a decoder checks once at the end).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

class WireWriter
{
public:
    explicit WireWriter(char kind) { bytes.push_back(kind); }

    template <typename T> void put(T value)
    {
        char raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        bytes.append(raw, sizeof(T));
    }
    // A text with its length in front.
    void putText(const std::string &text)
    {
        put<uint32_t>(uint32_t(text.size()));
        bytes += text;
    }

    std::string bytes;
};

class WireReader
{
public:
    WireReader(const void *data, size_t size) : m_data(static_cast<const char *>(data)), m_size(size) {}

    template <typename T> T get()
    {
        T value{};
        if (!m_ok || m_size - m_pos < sizeof(T)) {
            m_ok = false;
            return value;
        }
        std::memcpy(&value, m_data + m_pos, sizeof(T));
        m_pos += sizeof(T);
        return value;
    }
    std::string getText(size_t longest)
    {
        const uint32_t length = get<uint32_t>();
        if (!m_ok || length > longest || m_size - m_pos < length) {
            m_ok = false;
            return std::string();
        }
        std::string text(m_data + m_pos, length);
        m_pos += length;
        return text;
    }

    bool ok() const { return m_ok; }
    bool atEnd() const { return m_ok && m_pos == m_size; }
    size_t left() const { return m_ok ? m_size - m_pos : 0; }

private:
    const char *m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_ok = true;
};
