// tncsim's simulated air as a TNC's radio side: each stream's link is an Air Link with an end
// of its own that passes the link's events on to the TNC by stream number.
#include "tncsim/radio.h"

namespace tncsim {

class AirRadio::StreamEnd : public LinkEnd {
public:
    StreamEnd(AirRadio& radio, int stream) : radio_(radio), stream_(stream) {}
    void linkUp(Link& /*link*/, Micros now) override {
        if (radio_.user_) radio_.user_->linkUp(stream_, now);
    }
    void linkData(Link& /*link*/, std::string_view bytes, Micros now) override {
        if (radio_.user_) radio_.user_->linkData(stream_, bytes, now);
    }
    void linkDown(Link& /*link*/, std::string_view reason, Micros now) override {
        link.reset();
        if (radio_.user_) radio_.user_->linkDown(stream_, reason, now);
    }

    std::shared_ptr<Link> link;

private:
    AirRadio& radio_;
    int stream_;
};

AirRadio::AirRadio(Air& air) : air_(air) {}

AirRadio::~AirRadio() {
    attach(nullptr);
}

void AirRadio::attach(RadioUser* user) {
    if (user_ == user) return;
    if (user_) {
        air_.removeListener(*this);
        for (auto& end : ends_) {
            if (end && end->link) end->link->forget(*end);
        }
    }
    user_ = user;
    if (user_) air_.addListener(*this);
}

const std::string& AirRadio::listenerName() const {
    static const std::string nobody;
    return user_ ? user_->radioName() : nobody;
}

AirRadio::StreamEnd& AirRadio::end(int stream) {
    const auto index = static_cast<std::size_t>(stream);
    if (ends_.size() <= index) ends_.resize(index + 1);
    if (!ends_[index]) ends_[index] = std::make_unique<StreamEnd>(*this, stream);
    return *ends_[index];
}

void AirRadio::openLink(int stream, int port, const std::string& fromCall, const std::string& toCall,
                        const std::vector<std::string>& /*via*/, int retries) {
    StreamEnd& streamEnd = end(stream);
    Link& link = air_.connect(streamEnd, port, fromCall, toCall, retries, listenerName());
    streamEnd.link = link.shared_from_this();
}

void AirRadio::sendOnLink(int stream, std::string_view bytes) {
    StreamEnd& streamEnd = end(stream);
    if (streamEnd.link) streamEnd.link->send(streamEnd, bytes);
}

void AirRadio::closeLink(int stream) {
    StreamEnd& streamEnd = end(stream);
    if (streamEnd.link) streamEnd.link->close(streamEnd);
}

LinkEnd* AirRadio::connectRequest(Link& link, const std::string& call, std::string& refusal, Micros now) {
    if (!user_) return nullptr;
    std::optional<int> stream = user_->incomingConnect(link.port(), link.fromCall(), call, refusal, now);
    if (!stream) return nullptr;
    StreamEnd& streamEnd = end(*stream);
    streamEnd.link = link.shared_from_this();
    return &streamEnd;
}

}  // namespace tncsim
