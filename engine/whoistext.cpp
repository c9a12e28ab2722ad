// Text helpers of the registry client: splitting replies, matching keys and
// reading address blocks out of whois lines.
#include "whois.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace
{

// Casts to unsigned char first, because passing a negative char to isspace is undefined.
bool is_blank(char c)
{
    return isspace(static_cast<unsigned char>(c)) != 0;
}

const char *skip_blanks(const char *text)
{
    while (*text && is_blank(*text))
        ++text;
    return text;
}

// Returns a malloc'd, nul-terminated copy of `length` bytes that the caller frees, or null when
// allocation fails.
char *copy_span(const char *begin, size_t length)
{
    char *copy = static_cast<char *>(malloc(length + 1));
    if (!copy)
        return nullptr;
    memcpy(copy, begin, length);
    copy[length] = '\0';
    return copy;
}

// The range is malloc'd for the caller to free; null if allocation fails.
whois_range *new_range(uint32_t first, uint32_t last)
{
    auto *range = static_cast<whois_range *>(malloc(sizeof(whois_range)));
    if (range)
        *range = {first, last};
    return range;
}

// A strictly dotted IPv4 text, in host order.
bool parse_dotted(const char *text, uint32_t *host)
{
    // inet_pton accepts only the four-part dotted form, so text like "10.1" or a trailing space is
    // rejected.
    in_addr address{};
    if (!text || inet_pton(AF_INET, text, &address) != 1)
        return false;
    *host = ntohl(address.s_addr);
    return true;
}

// The word at `text` (up to white space or one of `stops`) as a dotted address.
bool parse_dotted_word(const char *text, const char *stops, uint32_t *host)
{
    // The word stops at the first blank, the first character of `stops`, or the end of the text.
    size_t length = 0;
    while (text[length] && !is_blank(text[length]) && !strchr(stops, text[length]))
        ++length;
    char word[INET_ADDRSTRLEN + 1];
    // A word too long for the buffer cannot be an address and is rejected before any copy.
    if (length == 0 || length >= sizeof word)
        return false;
    memcpy(word, text, length);
    word[length] = '\0';
    return parse_dotted(word, host);
}

// The first "(" and the ")" after it.
bool find_parens(const char *line, const char **open, const char **close)
{
    *open = line ? strchr(line, '(') : nullptr;
    *close = *open ? strchr(*open + 1, ')') : nullptr;
    // Fails when there is no "(" or no ")" after it; "a) (b" finds only the second pair's open, so
    // it fails.
    return *close != nullptr;
}

} // namespace

char **tokens(char *text, const char *separators)
{
    if (!text || !separators)
        return nullptr;
    // Splits `text` in place and returns a malloc'd, null-terminated array of pointers into it;
    // free the array, not the pieces.
    size_t capacity = 16;
    size_t count = 0;
    auto **pieces = static_cast<char **>(malloc(capacity * sizeof(char *)));
    if (!pieces)
        return nullptr;
    char *cursor = text;
    for (;;) {
        // Keeps one slot spare so the closing null always fits.
        if (count + 1 >= capacity) {
            capacity *= 2;
            auto **grown = static_cast<char **>(realloc(pieces, capacity * sizeof(char *)));
            if (!grown) {
                free(pieces);
                return nullptr;
            }
            pieces = grown;
        }
        // Leading separators give an empty first piece, and empty text gives one empty piece.
        pieces[count++] = cursor;
        cursor += strcspn(cursor, separators);
        if (!*cursor)
            break;
        *cursor++ = '\0';
        // A run of separators between pieces counts as one; "a,,b," with "," gives "a" and "b".
        cursor += strspn(cursor, separators);
        // A run of separators at the end of the text closes the last piece
        // without opening an empty one.
        if (!*cursor)
            break;
    }
    pieces[count] = nullptr;
    return pieces;
}

char *match_prefix(const char *key, const char *line)
{
    if (!key || !line)
        return nullptr;
    const size_t keyLength = strlen(key);
    // The key is compared without regard to case; the rest of the line is kept as written.
    if (strncasecmp(line, key, keyLength) != 0)
        return nullptr;
    const char *rest = skip_blanks(line + keyLength);
    // Only an uppercase "AS" is dropped: key "origin:" on "origin:  AS65000" gives a malloc'd
    // "65000".
    if (rest[0] == 'A' && rest[1] == 'S')
        rest += 2;
    return copy_span(rest, strlen(rest));
}

// Compacts the text in place, dropping every blank; returns 0 only for null text.
int rm_spaces(char *text)
{
    if (!text)
        return 0;
    char *out = text;
    for (const char *in = text; *in; ++in)
        if (!is_blank(*in))
            *out++ = *in;
    *out = '\0';
    return 1;
}

whois_range *w_mask2range(const char *address, const char *length_text)
{
    if (!address || !length_text)
        return nullptr;
    const char *digits = skip_blanks(length_text);
    // Leading blanks are allowed, but a sign or a missing number is not, since strtoul would
    // accept or default them.
    if (!isdigit(static_cast<unsigned char>(*digits)))
        return nullptr;
    char *end = nullptr;
    const unsigned long length = strtoul(digits, &end, 10);
    // Any non-blank after the digits rejects the length, and so does a huge value that strtoul
    // clamps.
    if (length > 32 || *skip_blanks(end) != '\0')
        return nullptr;
    uint32_t host = 0;
    if (!parse_dotted(address, &host))
        return nullptr;
    // Shifting a 32-bit value by 32 is undefined: the two ends are special.
    const uint32_t mask = length == 0 ? 0 : ~uint32_t{0} << (32 - length);
    return new_range(host & mask, host | ~mask);
}

whois_range *match_ipprefix(const char *line)
{
    if (!line)
        return nullptr;
    const char *start = skip_blanks(line);
    const char *slash = strchr(start, '/');
    if (!slash)
        return nullptr;
    size_t length = 0;
    // The address is the first word, ended by a blank or the slash.
    while (start[length] && !is_blank(start[length]) && start[length] != '/')
        ++length;
    char address[INET_ADDRSTRLEN + 1];
    if (length == 0 || length >= sizeof address)
        return nullptr;
    memcpy(address, start, length);
    address[length] = '\0';
    // The length is the word after the slash; trailing text is not part of it.
    const char *lengthStart = slash + 1;
    size_t lengthChars = 0;
    while (lengthStart[lengthChars] && !is_blank(lengthStart[lengthChars]))
        ++lengthChars;
    char lengthText[8];
    // Lengths of eight or more characters are rejected here; w_mask2range checks the value itself.
    if (lengthChars == 0 || lengthChars >= sizeof lengthText)
        return nullptr;
    memcpy(lengthText, lengthStart, lengthChars);
    lengthText[lengthChars] = '\0';
    return w_mask2range(address, lengthText);
}

whois_range *w_blk2range(const char *first, const char *last)
{
    uint32_t low = 0;
    uint32_t high = 0;
    if (!parse_dotted(first, &low) || !parse_dotted(last, &high))
        return nullptr;
    return new_range(low, high);
}

whois_range *match_iprange(const char *line)
{
    if (!line)
        return nullptr;
    const char *start = skip_blanks(line);
    const char *dash = strchr(start, '-');
    if (!dash)
        return nullptr;
    uint32_t low = 0;
    uint32_t high = 0;
    if (!parse_dotted_word(start, "-", &low) || !parse_dotted_word(skip_blanks(dash + 1), "", &high))
        return nullptr;
    return new_range(low, high);
}

char *match_inparens(const char *line)
{
    const char *open = nullptr;
    const char *close = nullptr;
    if (!find_parens(line, &open, &close))
        return nullptr;
    // Empty parentheses give an empty string, not null.
    return copy_span(open + 1, close - open - 1);
}

char *match_afterparens(const char *line)
{
    const char *open = nullptr;
    const char *close = nullptr;
    if (!find_parens(line, &open, &close))
        return nullptr;
    const char *rest = skip_blanks(close + 1);
    // Null when nothing but blanks follows the ")".
    if (!*rest)
        return nullptr;
    return copy_span(rest, strlen(rest));
}

char *velt_strndup(const char *text, int n)
{
    if (!text || n < 0)
        return nullptr;
    // Copies at most `n` characters, stopping sooner at a nul.
    return copy_span(text, strnlen(text, static_cast<size_t>(n)));
}

const char *strskip(const char *text, const char *set)
{
    if (!text || !set)
        return text;
    // Returns the first character not in `set`, or the text's terminating nul.
    return text + strspn(text, set);
}
