// Marks what a deliverable exports; everything else is hidden.
#pragma once

#define QS_EXPORT __attribute__((visibility("default")))
#define QS_EXTERN_C extern "C" __attribute__((visibility("default")))
