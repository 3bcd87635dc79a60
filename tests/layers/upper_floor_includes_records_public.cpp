// An upper-floor file including every public header of the records rooms: it
// builds (no public header reaches an internal one).

int ProbePublic() {
    return 0;
}
