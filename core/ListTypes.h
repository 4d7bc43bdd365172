#pragma once
// The kinds of groups and users that the server's lists and the console's own lists
// hold, for every subsystem. A user's type is also the owner type of its RTSP
// sessions: a vehicle's or a camera's video.

// Group types.
inline constexpr int kGroupTypeAllUsers = 0;
inline constexpr int kGroupTypeServer = 1;
inline constexpr int kGroupTypeCamera = 2;
inline constexpr int kGroupTypeCompany = 3;

// Ids of the fixed groups.
inline constexpr int kGroupIdAllUsers = 0xFFFF;
inline constexpr int kGroupIdCamera = 0xFFFE;

// User types.
inline constexpr int kUserTypeDispatch = 0;
inline constexpr int kUserTypeVehicle = 1;
inline constexpr int kUserTypeCamera = 2;

// Owner types of the RTSP sessions: the user type of what they show.
inline constexpr int kOwnerVehicle = kUserTypeVehicle;
inline constexpr int kOwnerCamera = kUserTypeCamera;
