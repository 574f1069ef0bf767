// The name service of a run, with time limits: reverse lookups of client
// addresses and the forward lookups that confirm them.
//
// Lookups go through an asynchronous resolver, so that many can be in flight
// at once and none can hold the run longer than its limits: each lookup is
// given at most the per-lookup time, and all lookups of the run together at
// most the run's budget. A lookup that runs out of time gives no answer; once
// the budget is spent no further lookup is asked at all. The resolver reads
// the system's configuration (resolv.conf, the hosts file) unless the site
// names its own servers.
#pragma once

#include <cstdint>

/// Sets the limits (milliseconds; 0 or less keeps the defaults of 2 s per
/// lookup and 20 s per run) and the servers ("address[:port]" separated by
/// commas; null or empty: the system's), and starts a fresh budget. The
/// resolver itself is started on the first lookup.
void Resolver_Configure(int perLookupMs, int runBudgetMs, const char* servers);

/// Reverse lookups of n IPv4 addresses (network byte order), all at once:
/// names[i] becomes a malloc'd copy of the official host name, or null when
/// there is none or no answer came in time. The caller frees the names.
void Resolver_ReverseMany(const uint32_t* addresses, int n, char** names);

/// 1 when the host name resolves to the IPv4 address (network byte order)
/// within the limits, else 0.
int Resolver_ForwardHas(const char* name, uint32_t address);

/// 1 when the host name resolves to the 16-byte IPv6 address within the
/// limits, else 0.
int Resolver_ForwardHas6(const char* name, const unsigned char (&address)[16]);

/// Milliseconds of the run's budget still to spend.
int64_t Resolver_BudgetLeftMs();

/// Stops the resolver (answers still due are dropped); the next lookup
/// starts it again.
void Resolver_Shutdown();
