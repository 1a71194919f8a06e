// Just enough of a JSON reader for the checker's output: objects, arrays, strings (escapes included),
// numbers, true, false and null. Throws std::runtime_error on anything else.
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

// Turns JSON text into a tree of values by recursive descent. Parsing starts in parse, which
// carries one position by reference through the private helpers; each of them moves it past what
// it has consumed, so the next starts where the last stopped. The kind says which of the other
// fields holds the value, and the rest keep their defaults. Malformed input ends in an exception,
// so a caller gets either a whole tree or none.
struct Json {
    enum class Kind { Null, Boolean, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> members;

    // Throws both for a missing name and for a value that is not an object. The reference points
    // into this value's own map, so it must not outlive it.
    const Json &operator[](const std::string &name) const
    {
        const auto found = members.find(name);
        if (kind != Kind::Object || found == members.end())
            throw std::runtime_error("no member " + name);
        return found->second;
    }

    static Json parse(const std::string &source)
    {
        std::size_t at = 0;
        Json value = parseValue(source, at);
        skipBlanks(source, at);
        // The value must be the whole text: "1 2" stops at offset 2 of 3 and is refused.
        if (at != source.size())
            throw std::runtime_error("text after the JSON value");
        return value;
    }

private:
    static void skipBlanks(const std::string &s, std::size_t &at)
    {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\r' || s[at] == '\t'))
            ++at;
    }
    static void expect(const std::string &s, std::size_t &at, char c)
    {
        skipBlanks(s, at);
        if (at >= s.size() || s[at] != c)
            throw std::runtime_error(std::string("expected ") + c + " at " + std::to_string(at));
        ++at;
    }
    static std::string parseString(const std::string &s, std::size_t &at)
    {
        expect(s, at, '"');
        std::string out;
        while (at < s.size() && s[at] != '"') {
            char c = s[at++];
            // Only raw bytes are tested here; an escaped newline is a backslash and an n, both
            // above 0x20. Without the unsigned cast, UTF-8 bytes could count as negative and be
            // refused.
            if (static_cast<unsigned char>(c) < 0x20)
                throw std::runtime_error("a control character in a string");
            if (c == '\\') {
                // A backslash as the last byte leaves the loop, and the check for the closing
                // quote then throws.
                if (at >= s.size())
                    break;
                c = s[at++];
                switch (c) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u': {
                    const unsigned code = static_cast<unsigned>(std::strtoul(s.substr(at, 4).c_str(), nullptr, 16));
                    at += 4;
                    // The code is written out as UTF-8: 00E9 becomes C3 A9, and 20AC becomes E2 82
                    // AC.
                    if (code < 0x80) {
                        out += static_cast<char>(code);
                    } else if (code < 0x800) {
                        out += static_cast<char>(0xC0 | (code >> 6));
                        out += static_cast<char>(0x80 | (code & 0x3F));
                    } else {
                        out += static_cast<char>(0xE0 | (code >> 12));
                        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                        out += static_cast<char>(0x80 | (code & 0x3F));
                    }
                    break;
                }
                // Covers the quote, the backslash and the slash, which stand for themselves.
                default: out += c;
                }
            } else {
                out += c;
            }
        }
        expect(s, at, '"');
        return out;
    }
    static Json parseValue(const std::string &s, std::size_t &at)
    {
        skipBlanks(s, at);
        if (at >= s.size())
            throw std::runtime_error("the JSON text ends early");
        Json value;
        const char c = s[at];
        if (c == '{') {
            value.kind = Kind::Object;
            ++at;
            skipBlanks(s, at);
            // The empty object is settled first because the loop below demands a name.
            if (at < s.size() && s[at] == '}') {
                ++at;
                return value;
            }
            for (;;) {
                const std::string name = parseString(s, at);
                expect(s, at, ':');
                // A repeated name overwrites the earlier value, so the last one wins.
                value.members[name] = parseValue(s, at);
                skipBlanks(s, at);
                if (at < s.size() && s[at] == ',') {
                    ++at;
                    skipBlanks(s, at);
                    continue;
                }
                expect(s, at, '}');
                return value;
            }
        }
        if (c == '[') {
            value.kind = Kind::Array;
            ++at;
            skipBlanks(s, at);
            if (at < s.size() && s[at] == ']') {
                ++at;
                return value;
            }
            for (;;) {
                // After a comma another value must follow: in "[1,]" the bracket reaches the
                // number branch, which consumes nothing and throws.
                value.items.push_back(parseValue(s, at));
                skipBlanks(s, at);
                if (at < s.size() && s[at] == ',') {
                    ++at;
                    continue;
                }
                expect(s, at, ']');
                return value;
            }
        }
        if (c == '"') {
            value.kind = Kind::String;
            value.text = parseString(s, at);
            return value;
        }
        for (const auto &[word, kind, truth] : {std::tuple{"true", Kind::Boolean, true}, std::tuple{"false", Kind::Boolean, false},
                                               std::tuple{"null", Kind::Null, false}}) {
            // Near the end of the text compare takes only what is left, so "tr" does not match.
            // Letters after the word, as in "truex", stay unread and fail in the caller.
            if (s.compare(at, std::char_traits<char>::length(word), word) == 0) {
                at += std::char_traits<char>::length(word);
                value.kind = kind;
                value.boolean = truth;
                return value;
            }
        }
        char *end = nullptr;
        value.number = std::strtod(s.c_str() + at, &end);
        // strtod leaves end at its start when it finds no number, which also catches any stray
        // character that no branch above took.
        if (end == s.c_str() + at)
            throw std::runtime_error("not a JSON value at " + std::to_string(at));
        value.kind = Kind::Number;
        // The offset counts from the start of the text, not from where the number began.
        at = static_cast<std::size_t>(end - s.c_str());
        return value;
    }
};
