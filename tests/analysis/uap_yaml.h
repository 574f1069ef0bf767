// Reading the uap-core files in tests: the entries of one list of a YAML
// file, as maps of their plain values, read with libyaml.
#pragma once

#include <yaml.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using UapEntry = std::map<std::string, std::string>;

/// The entries of the list under top-level key list in the file at path:
/// each entry's scalar values by key (a null value is left out). Empty when
/// the file cannot be read.
inline std::vector<UapEntry> ReadUapList(const char* path, const std::string& list) {
    std::vector<UapEntry> entries;
    FILE* f = fopen(path, "rb");
    if (!f) return entries;
    yaml_parser_t parser;
    yaml_parser_initialize(&parser);
    yaml_parser_set_input_file(&parser, f);
    // depth 1: the top mapping, 2: the list, 3: an entry.
    int depth = 0;
    bool inList = false;
    bool wantKey = true;
    std::string key;
    std::string topKey;
    for (;;) {
        yaml_event_t e;
        if (!yaml_parser_parse(&parser, &e)) break;
        const yaml_event_type_t type = e.type;
        if (type == YAML_MAPPING_START_EVENT || type == YAML_SEQUENCE_START_EVENT) {
            ++depth;
            if (depth == 2) inList = topKey == list && type == YAML_SEQUENCE_START_EVENT;
            if (depth == 3 && inList) entries.emplace_back();
            wantKey = true;
        } else if (type == YAML_MAPPING_END_EVENT || type == YAML_SEQUENCE_END_EVENT) {
            --depth;
            wantKey = true;
        } else if (type == YAML_SCALAR_EVENT) {
            const std::string value(reinterpret_cast<const char*>(e.data.scalar.value),
                                    e.data.scalar.length);
            const bool null = e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE &&
                              (value.empty() || value == "~" || value == "null");
            if (depth == 1) {
                if (wantKey) topKey = value;
                wantKey = !wantKey;
            } else if (depth == 3 && inList) {
                if (wantKey) {
                    key = value;
                } else if (!null) {
                    entries.back()[key] = value;
                }
                wantKey = !wantKey;
            }
        }
        yaml_event_delete(&e);
        if (type == YAML_STREAM_END_EVENT) break;
    }
    yaml_parser_delete(&parser);
    fclose(f);
    return entries;
}
