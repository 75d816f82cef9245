// videvu: the job-execution method for jobs on the QZB mainframe.
int main(int argc, char* argv[])
{
    (void)argc;
    (void)argv;
    return 0;
}
