// Only its name for the Windows build of zsfx: a program is started and
// waited for through zsfx's own process call there.
#pragma once
