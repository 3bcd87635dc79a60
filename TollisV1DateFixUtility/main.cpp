// TollisV1DateFixUtility: loads QN_TEKRA and runs its date repair. The dialog
// program arrives with its own work; until then it starts and ends at once.
int main() {
    return 0;
}
