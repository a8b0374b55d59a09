// The result entry's ownership: it frees its input copy, never the annotated picture.
#include "clubsight/club_tracker_result.h"

#include <utility>

// inputCopy is owned as a new[] array; annotated is left alone.
ClubImageResult::~ClubImageResult() {
    delete[] inputCopy;
}

// The plain fields are copied and both pointers are taken, leaving other's pointers null so its
// destructor frees nothing twice.
ClubImageResult::ClubImageResult(ClubImageResult &&other) noexcept
    : camera(other.camera), index(other.index), used(other.used),
      headAngle(other.headAngle), headPosition{other.headPosition[0], other.headPosition[1],
                                               other.headPosition[2]},
      width(other.width), height(other.height), bytesPerChannel(other.bytesPerChannel),
      channels(other.channels), annotated(std::exchange(other.annotated, nullptr)), originX(other.originX),
      originY(other.originY), afterImpact(other.afterImpact), timeStamp(other.timeStamp), ballX(other.ballX),
      ballY(other.ballY), ballRadius(other.ballRadius), inputCopy(std::exchange(other.inputCopy, nullptr)) {}

ClubImageResult &ClubImageResult::operator=(ClubImageResult &&other) noexcept {
    // Without this check, the delete[] below would free the entry's own copy, and the exchange
    // would then store that freed pointer back.
    if (this == &other) return *this;
    // Releases the old copy before the other entry's copy replaces it.
    delete[] inputCopy;
    camera = other.camera;
    index = other.index;
    used = other.used;
    headAngle = other.headAngle;
    for (int i = 0; i < 3; ++i)
        headPosition[i] = other.headPosition[i];
    width = other.width;
    height = other.height;
    bytesPerChannel = other.bytesPerChannel;
    channels = other.channels;
    // The annotated picture moves with the entry; the one this entry held is not ours to free.
    annotated = std::exchange(other.annotated, nullptr);
    originX = other.originX;
    originY = other.originY;
    afterImpact = other.afterImpact;
    timeStamp = other.timeStamp;
    ballX = other.ballX;
    ballY = other.ballY;
    ballRadius = other.ballRadius;
    inputCopy = std::exchange(other.inputCopy, nullptr);
    return *this;
}
