/*
 * Builds the sessionless signalling messages by filling a CallMessage and writing it with one
 * fixed layout per kind. Requests from the console start from Unanswering: the own id and the
 * given sender reference, with no destination reference. Answers start from Answer, which takes
 * the request's header with its references swapped and the layout's code. Each builder that needs
 * a number returns empty bytes when that number fails BCD encoding.
 */
#include "dispatch/SessionlessMessages.h"

namespace zox::call {

namespace {

// The target is zeroed first, so unused digit bytes stay 0. An empty number is rejected before it
// is encoded.
bool Encode(const std::string &number, TbcdNumber &out)
{
    out.fill(0);
    return !number.empty() && EncodeBcdDigits(number, out.data(), out.size()) == 0;
}

CallMessage Unanswering(uint32_t ownId, uint32_t senderRef)
{
    CallMessage m;
    m.header = {ownId, 0, senderRef, kNoReference};
    return m;
}

CallMessage Answer(uint32_t ownId, const MessageLayout &layout, const DispatchMessageHeader &request)
{
    CallMessage m;
    m.header = SwappedAnswerHeader(ownId, layout.code, request);
    return m;
}

} // namespace

Bytes BuildTerminalModify(uint32_t ownId, uint32_t type, const std::string &number)
{
    CallMessage m = Unanswering(ownId, SessionSenderRef(type, 0xFFFF));
    if (!Encode(number, m.target))
        return {};
    m.serviceType = type;
    return WriteMessage(kModifyRequestLayout, m);
}

Bytes BuildSessionlessRelease(uint32_t ownId, uint32_t type, uint32_t groupId, const std::string &number)
{
    CallMessage m = Unanswering(ownId, kNoReference);
    m.serviceType = type;
    // A group release (type 42) sends the group id and ignores the number; every other type needs
    // a number that encodes.
    if (type == 42)
        m.groupId = groupId;
    else if (!Encode(number, m.target))
        return {};
    return WriteMessage(kReleaseRequestLayout, m);
}

Bytes BuildAddUserToGroupCall(uint32_t ownId, const std::string &ownNumber, uint32_t groupId,
                              const std::string &number)
{
    CallMessage m = Unanswering(ownId, kNoReference);
    TbcdNumber user;
    // Both the console's own line number and the added user's number must encode; the user goes as
    // the only member.
    if (!Encode(ownNumber, m.lineNumber) || !Encode(number, user))
        return {};
    m.serviceType = 43;
    m.groupFlag = 1;
    m.memberCount = 1;
    m.groupId = groupId;
    m.members.push_back(user);
    return WriteMessage(kSetupRequestLayout, m);
}

Bytes BuildStopVpNotify(uint32_t ownId, uint32_t sourceId, uint32_t destinationId, const std::string &number)
{
    CallMessage m;
    m.header = {ownId, 0, sourceId, destinationId};
    // The empty number goes as filler only, like the notice that named it.
    if (EncodeBcdDigits(number, m.target.data(), m.target.size()) != 0)
        return {};
    m.serviceType = 7;
    m.memberCount = 1;
    m.members.push_back(m.target);
    return WriteMessage(kVpNotifyLayout, m);
}

Bytes BuildSetupRefusal(uint32_t ownId, const DispatchMessageHeader &request, uint8_t result)
{
    // Only the result is set; the layout's code goes into the swapped header.
    CallMessage m = Answer(ownId, kSetupResponseLayout, request);
    m.result = result;
    return WriteMessage(kSetupResponseLayout, m);
}

Bytes BuildGenericReleaseResponse(uint32_t ownId, const DispatchMessageHeader &request, uint32_t requestType)
{
    CallMessage m = Answer(ownId, kReleaseResponseLayout, request);
    m.serviceType = requestType;
    return WriteMessage(kReleaseResponseLayout, m);
}

Bytes BuildVpNotifyResponse(uint32_t ownId, const DispatchMessageHeader &request)
{
    return WriteMessage(kVpNotifyResponseLayout, Answer(ownId, kVpNotifyResponseLayout, request));
}

Bytes BuildVpReleaseResponse(uint32_t ownId, const DispatchMessageHeader &request)
{
    return WriteMessage(kVpReleaseResponseLayout, Answer(ownId, kVpReleaseResponseLayout, request));
}

} // namespace zox::call
