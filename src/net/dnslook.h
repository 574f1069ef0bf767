// The reverse-DNS cache: one resolver call per distinct address per run.
//
// Answers, failed lookups included, are kept in 1024 hash buckets; the cache
// holds at most 1024 addresses and forgets the oldest one first. Lookups go
// through the time-limited resolver (net/resolver.h), or through replaceable
// functions that tests use to count and script them.
#pragma once

#include <cstdint>

/// A reverse lookup of an IPv4 address (network byte order, as inet_addr
/// gives it): the official host name, valid until the next call, or null.
using ReverseLookupFn = const char* (*)(uint32_t address);

/// A forward lookup: 1 when host name resolves to the IPv4 address (network
/// byte order), else 0.
using ForwardLookupFn = int (*)(const char* name, uint32_t address);

/// Replaces the reverse lookup (null restores the resolver).
void SetReverseLookup(ReverseLookupFn lookup);
/// Replaces the forward lookup (null restores the resolver).
void SetForwardLookup(ForwardLookupFn lookup);

struct ReportSettings;
/// Takes the site's lookup limits and servers (DNSLookupTimeout,
/// DNSLookupTimeLimit, DNSServers) and starts the run's lookup budget.
void DNSLookup_Configure(const ReportSettings& settings);

/// Prepares the cache for a pass; it starts empty and needs nothing more.
void DNSLookup_Init();
/// The host name of a dotted IPv4 address text, or null (no name, or a text
/// the address conversion refuses). The result is a new copy the caller
/// releases with free().
char* GetHostFromIP(const char* address);
/// Looks up every address of the list not yet cached, all at once, and
/// caches the answers, so that GetHostFromIP then answers them at once. The
/// texts are copied; the list stays the caller's.
void ResolveHostsAhead(const char* const* addresses, int n);
/// 1 when name resolves back to the address text, dotted IPv4 or IPv6 (a
/// reverse answer confirmed by the forward one), else 0. Not cached.
int NameHasAddress(const char* name, const char* address);
/// 1 when text is null, empty or only digits, '.', ',' and ';', else 0.
int IpAddrsOnly(const char* text);
/// Releases every entry, oldest first; the cache is then empty again.
void DestroyDNSCache();
