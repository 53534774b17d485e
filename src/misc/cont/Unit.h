// The value of a computation that delivers nothing but its completion.
#pragma once

struct Unit {
};
