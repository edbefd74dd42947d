// What libLxObj.so exports. Everything a host or a plug-in reaches across the
// library boundary carries LXOBJ_API, so that one set of exception types, one
// module registry and one set of handlers serve the whole process.
#pragma once

#define LXOBJ_API __attribute__((visibility("default")))
