#pragma once
// The address lists of download items: the mirrors of one file, or the volumes of a split archive.
// Plain functions on a list the caller owns; any thread.

#include <vector>

#include "download/DownloadTask.h"

// Leaves one entry per distinct address, first occurrence kept.
void removeDuplicateUrls(std::vector<tagDownloadTaskItemUrl>& urls);
