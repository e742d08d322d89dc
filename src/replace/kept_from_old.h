// What the files that a replacement makes (the map's new image, a copied
// backup) keep of the old file: its owner, group, permission bits, times and
// extended attributes, as far as the file system and the user can give
// them. What they cannot (platform::Status::Kind::kNotSupported: a file
// system without owners, bits, times or attributes, a user who is not root)
// the file goes without, keeping what a plain new file gets, as it would
// from any program that saves it: silently, but for an extended attribute,
// which is named with the map's line (a collaborator's ACL, say, that the
// user should know is gone). Every other failure to give one fails the
// step.
#pragma once

#include "platform/platform.h"

namespace kept_from_old {

// Whether a new file may go without what `failure` did not give it.
inline bool MayGoWithout(const platform::Status& failure) {
  return failure.kind() == platform::Status::Kind::kNotSupported;
}

// How giving the new file something of the old one's ended, for the step
// that gives it: a success where the file may go without it.
inline platform::Status AsFarAsGiven(const platform::Status& given) {
  return MayGoWithout(given) ? platform::Status() : given;
}

}  // namespace kept_from_old
