// A console text and a log line the guide beside this tree does not have.
constexpr auto kKnown = "  Здравствуйте!  \r  Поднесите ключ"_cp;
constexpr auto kBusy = "   Пульт занят    \r     Подождите"_cp;
void Busy(LogSink& log) {
    log.Write(std::string("пульт занят другим сеансом: "_cp) + "1");
}
