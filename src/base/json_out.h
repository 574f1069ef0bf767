// Writers for the machine-readable outputs: a streaming JSON writer and CSV
// fields.
//
// Every text reaches its output escaped. JSON strings escape the quote, the
// backslash, every control character and '<', '>' and '&' (so a document
// shown in a browser can never open a tag); a byte sequence that is not
// UTF-8 becomes U+FFFD. A CSV field is quoted when it holds a separator, a
// quote or a line end; control characters and bytes that are not UTF-8
// become U+FFFD; a field that begins with '=', '+', '-', '@', a tab or a
// carriage return is prefixed with a quote so a spreadsheet never reads it
// as a formula.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

/// A JSON document being written to out. Values written at the top level or
/// after JsonKey need no separators: the writer puts the commas.
struct JsonWriter {
    FILE* out;
    int depth;
    bool needComma[64];  // per open container: a value was written in it
    bool afterKey;
};

JsonWriter MakeJsonWriter(FILE* out);
void JsonBeginObject(JsonWriter& w);
void JsonEndObject(JsonWriter& w);
void JsonBeginArray(JsonWriter& w);
void JsonEndArray(JsonWriter& w);
void JsonKey(JsonWriter& w, std::string_view name);
void JsonString(JsonWriter& w, std::string_view text);
void JsonInt(JsonWriter& w, int64_t value);
void JsonUnsigned(JsonWriter& w, uint64_t value);
/// value with decimals digits after the point, as printf's "%.*f" writes it.
void JsonReal(JsonWriter& w, double value, int decimals);
void JsonBool(JsonWriter& w, bool value);
void JsonNull(JsonWriter& w);

/// text as a JSON string literal, quotes included.
std::string JsonQuoted(std::string_view text);

/// text as one CSV field (quoted and neutralised as needed).
std::string CsvField(std::string_view text);
