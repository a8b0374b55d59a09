// The image metadata block (origin, impact flag, time stamp, ball) that every record of one image carries.
#pragma once

namespace clubsight {

/// Copies the metadata fields from one record of an image to another, field by field: the host's records
/// keep them in their own places, the tracker's hold a ClubImageMetadata.
template <class From, class To> void copyMetadata(const From &from, To &to) {
    to.originX = from.originX;
    to.originY = from.originY;
    to.afterImpact = from.afterImpact;
    to.timeStamp = from.timeStamp;
    to.ballX = from.ballX;
    to.ballY = from.ballY;
    to.ballRadius = from.ballRadius;
}

}  // namespace clubsight
