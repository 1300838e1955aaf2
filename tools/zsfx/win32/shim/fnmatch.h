// fnmatch for the Windows build of zsfx: the member-name patterns of the
// hidden and system options ('*' crosses '/', as without FNM_PATHNAME).
#pragma once

#define FNM_NOMATCH 1

int fnmatch(const char* pattern, const char* name, int flags);
