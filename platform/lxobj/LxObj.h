// The object library, whole: include this.
#pragma once

#include "lxobj/Errors.h"
#include "lxobj/File.h"
#include "lxobj/Geometry.h"
#include "lxobj/Modules.h"
#include "lxobj/Object.h"
#include "lxobj/Rational.h"
#include "lxobj/Strings.h"
