#pragma once
// The C library's time zone. Unless TZ names one, every mktime and localtime call looks again
// whether the system's time zone file changed, under a lock all threads share: unpacking an archive
// converts each entry's time, and its threads then queue on that lock (half the time of unpacking
// 160,000 small files). Call before the first thread starts.

namespace platform {

// When TZ is not set, sets it to the system's time zone file (":/etc/localtime"): the same zone,
// read once. The process then no longer follows a change of the system's zone while it runs; the
// programs it starts inherit the setting, which names the zone they would take anyway.
void readTimeZoneOnce();

}  // namespace platform
