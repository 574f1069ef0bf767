// JSON-lines access logs: one JSON object per line, with the keys of the
// usual servers (the default access log of Caddy, Traefik's JSON access log,
// nginx or Apache log formats that write JSON with the variable names as
// keys). The keys read are listed in docs/log-layouts.md.
#pragma once

#include <cstddef>
#include <ctime>

#include "logs/log_record.h"

/// Reads the JSON object of a line of len bytes into record (host, url,
/// status, bytes, referrer, agent, user, vhost; texts in buffers of this
/// module, each cut to 243 characters, valid until the next call) and its
/// time into tm. dateSeen tells whether a time was found. Returns false when
/// the line is not a well-formed JSON object. Nothing is allocated per line.
bool ParseJsonRecord(const char* line, size_t len, LogRecord& record, struct tm& tm,
                     bool& dateSeen);
